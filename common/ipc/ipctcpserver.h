#pragma once

#include "common/ipc/ipcframebuffer.h"
#include "common/ipc/socketdescriptor.h"

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QTcpSocket>

#include <chrono>
#include <map>
#include <set>

class QTcpServer;

namespace remote::ipc {

// The controller's end of the channel: accepts viewers and exchanges
// NUL-terminated UTF-8 messages with each, naming them by connection id.
// Any local process can connect, so every client is held to bounds: only
// processes of this user are served, the clients, the unsent answers of each
// and the unfinished input of all are limited, and each client is read a
// slice at a time so that a flooding one cannot hold up the others.
class IpcTcpServer final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(IpcTcpServer)

public:
    // Admitted connections beyond this many are refused.
    static constexpr int MAX_CLIENTS = 128;
    // Under admission, connections not yet admitted beyond this many make the
    // oldest of them go.
    static constexpr int MAX_UNADMITTED = 16;
    // A client with more than this many bytes written to it and not yet taken
    // by the system is closed: it does not read what it asks for.
    static constexpr qint64 MAX_UNSENT_BYTES = 4 * 1024 * 1024;
    // Bytes of unfinished messages held for all clients together; the client
    // whose input goes beyond it is closed.
    static constexpr qint64 MAX_HELD_INPUT = 16 * 1024 * 1024;
    explicit IpcTcpServer(QObject* parent = nullptr);
    ~IpcTcpServer() override;

    // Listens on address and port; true while listening (also when it already was).
    bool start();
    // Why the last start failed.
    QAbstractSocket::SocketError serverError() const;
    QString errorString() const;
    // True only when the socket took every byte of the message. A client
    // that would have more than MAX_UNSENT_BYTES waiting is closed instead
    // (sigClientDisconnected is emitted before this returns false).
    bool sendMessage(SocketDescriptor descriptor, const QString& text);
    // Sends to every client in ascending id order; returns the number of successful sends.
    int broadcastMessage(const QString& text);
    // Closes and forgets one client; emits sigClientDisconnected when notify is true.
    void closeClient(SocketDescriptor descriptor, bool notify);
    // From now on a new client must be admitted within the time, or it is
    // closed (with sigClientDisconnected). Until admitted, clients neither
    // count against MAX_CLIENTS nor keep one another out: the oldest goes
    // for a newer one. Without it every client is admitted as it connects.
    void requireAdmission(std::chrono::milliseconds within);
    // The client has shown who it is: it stays until it or the owner closes it.
    void admit(SocketDescriptor descriptor);

    // Set by the owner before start.
    QHostAddress address{QHostAddress::LocalHost};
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
        // This client's share of m_heldInput.
        qint64 heldInput = 0;
    };

    SocketDescriptor descriptorOf(const QTcpSocket* socket) const;
    // Why the new connection on socket may not be served; empty when it may.
    QString refusal(const QTcpSocket& socket) const;
    void dropClient(SocketDescriptor descriptor, bool flush, bool notify);
    // Starts the wait of a new client that must be admitted, making room for it first.
    void awaitAdmission(SocketDescriptor descriptor);

    QTcpServer* m_server;
    std::map<SocketDescriptor, ClientConnection> m_clients;
    QHash<const QTcpSocket*, SocketDescriptor> m_descriptors;
    qint64 m_heldInput = 0;
    // Zero: every client is admitted as it connects.
    std::chrono::milliseconds m_admissionTime{0};
    // Ids grow with every connection: the first is the oldest.
    std::set<SocketDescriptor> m_unadmitted;
};

} // namespace remote::ipc
