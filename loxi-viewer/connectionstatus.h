#pragma once

#include <QObject>

namespace RspViewer {
Q_NAMESPACE

// What the window reports to the controller about its connection.
enum ConnectionStatus : int
{
    Disconnected = 0,
    Connecting = 1,
    Connected = 2,
};
Q_ENUM_NS(ConnectionStatus)

} // namespace RspViewer
