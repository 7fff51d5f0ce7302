#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <optional>

namespace remote::ipc {

// The port of the controller-viewer channel, the same for both ends:
// IPC_DEFAULT_PORT, unless the variable IPC_PORT_ENVIRONMENT_VARIABLE names
// another. The environment is read once per process.
quint16 ipcPort();

// The port a value of IPC_PORT_ENVIRONMENT_VARIABLE names: a decimal number
// from 1 to 65535, nothing else.
std::optional<quint16> parseIpcPort(const QByteArray& text);

} // namespace remote::ipc
