#include "common/ipc/ipcport.h"

#include "common/constants/ipcconstants.h"

#include <QDebug>

namespace remote::ipc {

std::optional<quint16> parseIpcPort(const QByteArray& text)
{
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
    }
    bool ok = false;
    const uint port = text.toUInt(&ok, 10);
    if (!ok || port == 0 || port > 65535)
        return std::nullopt;
    return quint16(port);
}

quint16 ipcPort()
{
    static const quint16 port = [] {
        if (!qEnvironmentVariableIsSet(IPC_PORT_ENVIRONMENT_VARIABLE))
            return IPC_DEFAULT_PORT;
        const QByteArray value = qgetenv(IPC_PORT_ENVIRONMENT_VARIABLE);
        if (const auto parsed = parseIpcPort(value))
            return *parsed;
        qWarning().nospace() << IPC_PORT_ENVIRONMENT_VARIABLE << " is not a port number, using "
                             << IPC_DEFAULT_PORT << ": " << value;
        return IPC_DEFAULT_PORT;
    }();
    return port;
}

} // namespace remote::ipc
