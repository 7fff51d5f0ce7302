#pragma once

#include "loxi-viewer/remoteviewtypes.h"
#include "loxi-viewer/scaledcanvas.h"

#include <QRegion>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// Scales the frames of the remote desktop on a thread of its own, so that the
// library's thread goes straight back to reading, and only frames that will be
// shown: while the GUI thread has not taken the last image, newer frames only
// replace each other, and their changes add up for the next scaling.
class FrameScaler final
{
public:
    // `changed`: where the image differs from the one delivered before it.
    using Deliver = std::function<void(ImageFramePtr image, DesktopFramePtr frame, QRegion changed)>;

    FrameScaler(const QSize& target, Deliver deliver);
    // Waits for an image being made; a frame not scaled yet is handed to
    // `deliver` without an image, so that the owner can show it otherwise.
    ~FrameScaler();
    Q_DISABLE_COPY_MOVE(FrameScaler)

    // Any thread: the newest frame.
    void submit(const DesktopFramePtr& frame);
    // The last image handed to `deliver` has been taken: the next may be made.
    void taken();

private:
    void run();

    ScaledCanvas m_canvas; // the scaling thread's alone
    const Deliver m_deliver;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    DesktopFramePtr m_pending;
    QRegion m_changed;        // since the last frame scaled, in the pending frame's coordinates
    bool m_delivered = false; // an image is out and not yet taken
    bool m_stopping = false;
    std::thread m_thread; // started with the first frame
};
