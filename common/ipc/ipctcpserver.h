#pragma once

#include "common/ipc/ipcframebuffer.h"
#include "common/ipc/socketdescriptor.h"

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QTcpSocket>

#include <map>

class QTcpServer;

namespace remote::ipc {

// The controller's end of the channel: accepts viewers and exchanges
// NUL-terminated UTF-8 messages with each, naming them by connection id.
class IpcTcpServer final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(IpcTcpServer)

public:
    explicit IpcTcpServer(QObject* parent = nullptr);
    ~IpcTcpServer() override;

    // Listens on address and port; true while listening (also when it already was).
    bool start();
    // True only when the socket took every byte of the message.
    bool sendMessage(SocketDescriptor descriptor, const QString& text);
    // Sends to every client in ascending id order; returns the number of successful sends.
    int broadcastMessage(const QString& text);
    // Closes and forgets one client; emits sigClientDisconnected when notify is true.
    void closeClient(SocketDescriptor descriptor, bool notify);

    // Set by the owner before start.
    QHostAddress address{QHostAddress::Any};
    quint16 port = 0;

Q_SIGNALS:
    void sigClientConnected(SocketDescriptor descriptor);
    void sigMessageReceived(SocketDescriptor descriptor, const QString& text);
    void sigClientDisconnected(SocketDescriptor descriptor);

public Q_SLOTS:
    void onIncomingConnection();
    void onIncomingData();
    void onCloseConnection();
    void onClientSocketError(QAbstractSocket::SocketError socketError);

private:
    struct ClientConnection
    {
        QTcpSocket* socket = nullptr;
        IpcFrameBuffer buffer;
    };

    SocketDescriptor descriptorOf(const QTcpSocket* socket) const;

    QTcpServer* m_server;
    std::map<SocketDescriptor, ClientConnection> m_clients;
    QHash<const QTcpSocket*, SocketDescriptor> m_descriptors;
};

} // namespace remote::ipc
