#pragma once

#include "loxi-viewer/imagetransformer.h"
#include "loxi-viewer/latestmailbox.h"
#include "loxi-viewer/remoteviewtypes.h"
#include "remoting/externalview.h"

#include <QImage>
#include <QMutex>
#include <QObject>
#include <QPoint>
#include <QWaitCondition>

#include <atomic>
#include <memory>
#include <mutex>

// The viewer's side of the remoting library's callbacks. The library calls it
// on its own threads; it turns each call into a Qt signal, which reaches the
// GUI thread queued, and runs the frame transformer on the calling thread.
// What only the newest of counts (pointer shape, clipboard text, desktop size,
// route, screen choice) waits in a mailbox of one, signalled from the GUI
// thread: a remote side that sends faster than the GUI thread takes them
// fills no queue.
class RemotingView final : public QObject, public remoting::embedded::ExternalView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RemotingView)

public:
    RemotingView() = default;
    ~RemotingView() override;

    void OnConnected() override;
    void OnDisconnected(remoting::embedded::RErrorCode error) override;
    void OnRouteChanged(remoting::embedded::RRouteType type) override;
    void OnFrame(remoting::embedded::DesktopFrame* frame) override;
    void OnCursorShape(remoting::embedded::CursorShape* shape) override;
    void OnClipboardEvent(const remoting::embedded::ClipboardEventParams& params) override;
    void OnDesktopSize(std::uint32_t width, std::uint32_t height, std::uint32_t dpi_x,
                       std::uint32_t dpi_y) override;
    void OnAudioPlayerReset(std::uint32_t sampling_rate_hz, std::uint32_t channels,
                            std::uint32_t sample_size_bytes, std::uint32_t frame_size_ms,
                            std::uint32_t buffer_size) override;
    void OnSelectScreen(bool success, std::int32_t total_screens) override;

    // Installs a transformer (may be null) and destroys the previous one; waits
    // for a frame being transformed to finish.
    void setTransformer(std::unique_ptr<ImageTransformer> transformer);
    // Blocks until OnDisconnected has run; returns at once when not connected.
    void waitForDisconnected();
    bool isConnected() const;
    // Frames that arrived since the last call. sigFrame comes once for the
    // first of them, so that a busy GUI thread holds at most one frame in its queue.
    int takeFrameCount();

Q_SIGNALS:
    void sigConnected();
    void sigDisconnected(RErrorCode error);
    void sigRouteChanged(RRouteType type);
    void sigFrame(DesktopFramePtr frame);
    // A deep copy of the pointer's pixels (ARGB32) and its hot spot: pixmaps
    // and cursors are made on the GUI thread only.
    void sigCursorShape(QImage image, QPoint hotSpot);
    void sigClipboardEvent(ClipboardEventParamsPtr event_params);
    void sigDesktopSize(uint width, uint height, uint dpi_x, uint dpi_y);
    void sigAudioPlayerReset(uint sampling_rate_hz, uint channels, uint sample_size_bytes, uint frame_size_ms,
                             uint buffer_size);
    void sigSelectScreen(bool success, int total_screens);

private:
    struct DesktopSize
    {
        uint width, height, dpiX, dpiY;
    };
    struct ScreenChoice
    {
        bool success;
        int total;
    };

    // Posts `value`; the first one waiting wakes `deliver` on the GUI thread.
    template <typename T> void post(LatestMailbox<T>& box, T value, void (RemotingView::*deliver)());
    void deliverRoute();
    void deliverCursorShape();
    void deliverClipboard();
    void deliverDesktopSize();
    void deliverScreenChoice();

    std::mutex m_transformerLock;
    std::unique_ptr<ImageTransformer> m_transformer; // guarded by m_transformerLock
    mutable QMutex m_stateMutex;
    bool m_connected = false; // guarded by m_stateMutex
    QWaitCondition m_disconnected;
    std::atomic<int> m_unreportedFrames{0};
    LatestMailbox<RRouteType> m_route;
    LatestMailbox<std::pair<QImage, QPoint>> m_cursorShape;
    LatestMailbox<ClipboardEventParamsPtr> m_clipboard;
    LatestMailbox<DesktopSize> m_desktopSize;
    LatestMailbox<ScreenChoice> m_screenChoice;
};
