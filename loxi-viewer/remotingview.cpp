/*
 * Bridges the remoting library's callbacks, which arrive on the library's threads, to Qt signals
 * that reach the GUI thread queued. Frames are transformed under m_transformerLock on the calling
 * thread and counted, so that only the first unreported frame queues sigFrame until takeFrameCount
 * resets the count. Pointer shape, clipboard, desktop size, route and screen choice go through
 * post into one-slot mailboxes, and their deliver methods run on the GUI thread and emit what they
 * take. m_connected, guarded by m_stateMutex, lets another thread block in waitForDisconnected
 * until OnDisconnected has run.
 */
#include "loxi-viewer/remotingview.h"

#include <QDebug>

using namespace remoting::embedded;

RemotingView::~RemotingView() = default;

void RemotingView::OnConnected()
{
    qDebug() << "Remote OnConnected";
    {
        const QMutexLocker locker(&m_stateMutex);
        m_connected = true;
    }
    Q_EMIT sigConnected();
}

void RemotingView::OnDisconnected(RErrorCode error)
{
    {
        // Holding the transformer lock here waits for a frame that another library thread is
        // transforming before the disconnection is reported.
        const std::lock_guard<std::mutex> lock(m_transformerLock);
        qDebug() << "Remote OnDisconnected" << int(error);
    }
    Q_EMIT sigDisconnected(error);
    // m_connected is cleared and waiters are woken only after sigDisconnected is emitted, so a
    // thread that returns from waitForDisconnected finds that signal already sent.
    const QMutexLocker locker(&m_stateMutex);
    m_connected = false;
    m_disconnected.wakeAll();
}

void RemotingView::OnRouteChanged(RRouteType type)
{
    qDebug() << "Remote OnRouteChanged" << int(type);
    post(m_route, type, &RemotingView::deliverRoute);
}

void RemotingView::OnFrame(DesktopFrame* frame)
{
    // The shared pointer takes ownership of the library's frame; it is deleted once the
    // transformer, this call and every queued sigFrame have let go of it.
    const DesktopFramePtr shared(frame);
    {
        const std::lock_guard<std::mutex> lock(m_transformerLock);
        if (m_transformer)
            m_transformer->transform(shared);
    }
    // fetch_add returns the count before this frame. If three frames arrive before the GUI thread
    // calls takeFrameCount, only the first emits; that call then returns 3 and resets the count to
    // 0, so the next frame emits again.
    if (m_unreportedFrames.fetch_add(1, std::memory_order_acq_rel) == 0)
        Q_EMIT sigFrame(shared);
}

void RemotingView::OnCursorShape(CursorShape* shape)
{
    // Owns the shape for this call and deletes it on return. With no pixels or a zero size, the
    // hot spot is still posted with an empty image.
    const std::unique_ptr<CursorShape> owned(shape);
    QImage image;
    if (shape->data() && shape->width() > 0 && shape->height() > 0) {
        // The library may reuse the pixels once this returns.
        image =
            QImage(shape->data(), shape->width(), shape->height(), shape->width() * 4, QImage::Format_ARGB32)
                .copy();
    }
    post(m_cursorShape, {image, QPoint(shape->hotspot_x(), shape->hotspot_y())},
         &RemotingView::deliverCursorShape);
}

void RemotingView::OnClipboardEvent(const ClipboardEventParams& params)
{
    qDebug() << "Remote OnClipboardEvent";
    post(m_clipboard, std::make_shared<ClipboardEventParams>(params), &RemotingView::deliverClipboard);
}

void RemotingView::OnDesktopSize(std::uint32_t width, std::uint32_t height, std::uint32_t dpi_x,
                                 std::uint32_t dpi_y)
{
    qDebug() << "Remote OnDesktopSize: " << width << height << dpi_x << dpi_y;
    post(m_desktopSize, {width, height, dpi_x, dpi_y}, &RemotingView::deliverDesktopSize);
}

void RemotingView::OnAudioPlayerReset(std::uint32_t sampling_rate_hz, std::uint32_t channels,
                                      std::uint32_t sample_size_bytes, std::uint32_t frame_size_ms,
                                      std::uint32_t buffer_size)
{
    qDebug() << "Remote OnAudioPlayerReset";
    Q_EMIT sigAudioPlayerReset(sampling_rate_hz, channels, sample_size_bytes, frame_size_ms, buffer_size);
}

void RemotingView::OnSelectScreen(bool success, std::int32_t total_screens)
{
    qDebug() << "Remote OnSelectScreen";
    post(m_screenChoice, {success, total_screens}, &RemotingView::deliverScreenChoice);
}

template <typename T> void RemotingView::post(LatestMailbox<T>& box, T value, void (RemotingView::*deliver)())
{
    // A delivery is queued only when box.post returns true; values posted before that call runs
    // are taken by it.
    if (box.post(std::move(value)))
        QMetaObject::invokeMethod(this, deliver, Qt::QueuedConnection);
}

void RemotingView::deliverRoute()
{
    // take comes back empty when an earlier delivery already emptied the box, and nothing is
    // emitted then; the other deliver methods follow the same rule.
    if (const auto type = m_route.take())
        Q_EMIT sigRouteChanged(*type);
}

void RemotingView::deliverCursorShape()
{
    if (const auto shape = m_cursorShape.take())
        Q_EMIT sigCursorShape(shape->first, shape->second);
}

void RemotingView::deliverClipboard()
{
    if (const auto params = m_clipboard.take())
        Q_EMIT sigClipboardEvent(*params);
}

void RemotingView::deliverDesktopSize()
{
    if (const auto size = m_desktopSize.take())
        Q_EMIT sigDesktopSize(size->width, size->height, size->dpiX, size->dpiY);
}

void RemotingView::deliverScreenChoice()
{
    if (const auto choice = m_screenChoice.take())
        Q_EMIT sigSelectScreen(choice->success, choice->total);
}

void RemotingView::setTransformer(std::unique_ptr<ImageTransformer> transformer)
{
    // The old transformer is moved out under the lock and destroyed only when this function
    // returns, after the lock is released.
    std::unique_ptr<ImageTransformer> previous;
    {
        const std::lock_guard<std::mutex> lock(m_transformerLock);
        previous = std::exchange(m_transformer, std::move(transformer));
    }
}

void RemotingView::waitForDisconnected()
{
    const QMutexLocker locker(&m_stateMutex);
    while (m_connected)
        m_disconnected.wait(&m_stateMutex);
}

bool RemotingView::isConnected() const
{
    const QMutexLocker locker(&m_stateMutex);
    return m_connected;
}

int RemotingView::takeFrameCount()
{
    // Reading and zeroing in one exchange loses no frame counted between them, and it re-arms
    // sigFrame for the next OnFrame.
    return m_unreportedFrames.exchange(0, std::memory_order_acq_rel);
}
