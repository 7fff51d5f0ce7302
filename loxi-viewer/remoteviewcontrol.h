#pragma once

#include "common/link/sessionlink.h"

#include <QString>

// What the window asks of the widget that shows the remote desktop and drives
// the remoting library: set-up from the link, connecting, the last error, and
// the disconnection at close. The widget's own signals reach the window's
// slots (slotRfbInitData, slotActionStop, slotShowConnecting,
// slotShowDisconnected, onRouteChanged).
class RemoteViewControl
{
public:
    virtual ~RemoteViewControl() = default;

    // False when the link names no endpoint the library can reach.
    virtual bool setConnectionParams(const SessionLink& link) = 0;
    virtual void initClient() = 0;
    virtual bool connectClient() = 0;
    virtual bool isConnecting() const = 0;
    virtual int lastError() const = 0;
    // The user's text for the last error.
    virtual QString lastErrorText() const = 0;
    // From now on a connection counts as over: the window is closing.
    virtual void setClosing() = 0;
    // True when a disconnection was started; it is reported later through the
    // widget's disconnection signal.
    virtual bool disconnectClient() = 0;

protected:
    RemoteViewControl() = default;
    Q_DISABLE_COPY_MOVE(RemoteViewControl)
};
