#pragma once

#include <QByteArray>
#include <QStringList>
#include <QTcpSocket>

namespace testsupport {

// A local process on the controller-viewer channel that writes its words by
// hand: a viewer, or anything else that can connect to the port.
class RawIpcPeer
{
public:
    // Connects to 127.0.0.1 on the port, waiting until connected.
    explicit RawIpcPeer(quint16 port, int waitMs = 20000);
    Q_DISABLE_COPY_MOVE(RawIpcPeer)

    // Writes the text and its NUL.
    void say(const QByteArray& text);
    // Messages received so far, waiting (with the event loop running, for a
    // server in this thread) until at least count have come.
    QStringList heard(int count = 0);
    bool isConnected() const { return socket.state() == QAbstractSocket::ConnectedState; }

    QTcpSocket socket;

private:
    QByteArray m_received;
    int m_waitMs;
};

} // namespace testsupport
