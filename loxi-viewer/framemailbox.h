#pragma once

#include "loxi-viewer/latestmailbox.h"
#include "loxi-viewer/remoteviewtypes.h"

#include <utility>

// Hands the newest image of a frame from the library's thread to the GUI
// thread. An image that has not been taken yet is replaced by a newer one, so
// at most one waits, however long the GUI thread is busy.
class FrameMailbox final
{
public:
    FrameMailbox() = default;
    Q_DISABLE_COPY_MOVE(FrameMailbox)

    // True when the box was empty: the caller then wakes the GUI thread once.
    bool post(ImageFramePtr image, DesktopFramePtr frame);
    // The waiting image and its frame (both null when none waits); empties the box.
    std::pair<ImageFramePtr, DesktopFramePtr> take();

private:
    LatestMailbox<std::pair<ImageFramePtr, DesktopFramePtr>> m_box;
};
