/*
 * Hands frames from submit to a worker thread, which is started with the first frame. The worker
 * scales the latest frame into m_canvas and passes the result to the deliver callback. The mutex
 * guards the pending frame, the summed change region and both flags. The condition variable wakes
 * the worker on a new frame, on taken() or on stop. After each delivery the worker waits until
 * taken() clears m_delivered, so at most one image is out at a time.
 */
#include "loxi-viewer/framescaler.h"

#include <pthread.h>
#include <utility>

FrameScaler::FrameScaler(const QSize& target, Deliver deliver)
    : m_canvas(target), m_deliver(std::move(deliver))
{}

FrameScaler::~FrameScaler()
{
    DesktopFramePtr unscaled;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
        // Taken under the lock so the worker cannot start scaling it after the stop. It is
        // delivered unscaled only once the thread has been joined.
        unscaled = std::move(m_pending);
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    if (unscaled)
        m_deliver(nullptr, std::move(unscaled), QRegion());
}

void FrameScaler::submit(const DesktopFramePtr& frame)
{
    if (!frame)
        return;
    const QRect whole(0, 0, frame->width(), frame->height());
    const QRegion changed = ScaledCanvas::changedRegion(*frame);
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        // After a size change the summed region no longer fits the new frame's coordinates, so the
        // whole frame counts as changed. For example, 1920x1080 followed by 1280x720 marks all of
        // 1280x720.
        if (m_pending && (m_pending->width() != frame->width() || m_pending->height() != frame->height()))
            m_changed = whole;
        ScaledCanvas::addChanges(m_changed, changed);
        m_pending = frame;
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
    }
    m_wake.notify_all();
}

void FrameScaler::taken()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_delivered = false;
    }
    m_wake.notify_all();
}

void FrameScaler::run()
{
    pthread_setname_np(pthread_self(), "frame-scaler");
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || (m_pending && !m_delivered); });
        if (m_stopping)
            return;
        DesktopFramePtr frame = std::move(m_pending);
        const QRegion changed = std::exchange(m_changed, QRegion());
        m_delivered = true;
        // Scaling and delivery run unlocked, so submit never waits for them. Meanwhile m_delivered
        // stays true, so newer frames only replace each other in m_pending.
        lock.unlock();
        ImageFramePtr image = m_canvas.update(frame, changed);
        m_deliver(std::move(image), std::move(frame), m_canvas.lastChange());
        lock.lock();
    }
}
