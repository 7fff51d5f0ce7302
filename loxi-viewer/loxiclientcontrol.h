#pragma once

#include "loxi-viewer/remoteviewtypes.h"

// The monitor choice of the remote view, as the action bar's monitor menu uses it.
class LoxiClientControl
{
public:
    virtual ~LoxiClientControl() = default;

    // 0 shows the whole desktop, n > 0 the n-th monitor.
    virtual void setViewPortToDisplay(int display) = 0;
    // The remote side's monitor count; at least 1.
    virtual int displayCount() const = 0;
    virtual ViewPortState viewPortState() const = 0;
    virtual void resetViewPort() = 0;
    // All monitors, then each one in turn, then all again.
    virtual void switchToNextDisplay() = 0;

protected:
    LoxiClientControl() = default;
    Q_DISABLE_COPY_MOVE(LoxiClientControl)
};
