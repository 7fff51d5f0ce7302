#pragma once

#include "loxi-viewer/latestmailbox.h"
#include "loxi-viewer/remoteviewtypes.h"

#include <QRegion>

// An image of a frame, and where it differs from the image posted before it.
struct TransformedFrame
{
    ImageFramePtr image;
    DesktopFramePtr frame;
    QRegion changed;
};

// Hands the newest image of a frame from the library's thread to the GUI
// thread. An image that has not been taken yet is replaced by a newer one, so
// at most one waits, however long the GUI thread is busy; the newer one then
// carries the changes of the one it replaced too.
class FrameMailbox final
{
public:
    FrameMailbox() = default;
    Q_DISABLE_COPY_MOVE(FrameMailbox)

    // True when the box was empty: the caller then wakes the GUI thread once.
    bool post(TransformedFrame transformed);
    // The waiting image (all null when none waits); empties the box.
    TransformedFrame take();

private:
    LatestMailbox<TransformedFrame> m_box;
};
