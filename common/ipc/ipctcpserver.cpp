#include "common/ipc/ipctcpserver.h"

#include <QDebug>
#include <QMetaType>
#include <QTcpServer>

#include <atomic>

namespace remote::ipc {
namespace {

constexpr SocketDescriptor NO_DESCRIPTOR = -1;

// Shared by every server of the process, so that an id names one connection
// for the life of the process.
SocketDescriptor nextConnectionId()
{
    static std::atomic<SocketDescriptor> lastId{0};
    return ++lastId;
}

void registerMetaTypes()
{
    static const int registered = qRegisterMetaType<SocketDescriptor>("SocketDescriptor");
    Q_UNUSED(registered)
}

} // namespace

IpcTcpServer::IpcTcpServer(QObject* parent) : QObject(parent), m_server(new QTcpServer(this))
{
    registerMetaTypes();
}

// The accepted sockets are children of m_server and go with it.
IpcTcpServer::~IpcTcpServer() = default;

bool IpcTcpServer::start()
{
    if (m_server->isListening())
        return true;
    connect(m_server, &QTcpServer::newConnection, this, &IpcTcpServer::onIncomingConnection,
            Qt::UniqueConnection);
    if (!m_server->listen(address, port)) {
        qDebug().noquote().nospace() << "Remoting IPC server not started: " << m_server->errorString();
        return false;
    }
    qDebug().nospace() << "Remoting IPC server is listening on port " << port;
    return true;
}

bool IpcTcpServer::sendMessage(SocketDescriptor descriptor, const QString& text)
{
    const auto it = m_clients.find(descriptor);
    if (it == m_clients.end() || !it->second.socket)
        return false;
    return writeIpcFrame(*it->second.socket, text);
}

int IpcTcpServer::broadcastMessage(const QString& text)
{
    int sent = 0;
    for (const auto& entry : m_clients) {
        if (sendMessage(entry.first, text))
            ++sent;
    }
    return sent;
}

void IpcTcpServer::closeClient(SocketDescriptor descriptor, bool notify)
{
    const auto it = m_clients.find(descriptor);
    if (it == m_clients.end())
        return;
    if (QTcpSocket* socket = it->second.socket) {
        socket->disconnect();
        // Hand what was written to the system before the socket goes.
        socket->flush();
        socket->close();
        socket->deleteLater();
        m_descriptors.remove(socket);
    }
    m_clients.erase(it);
    if (notify)
        Q_EMIT sigClientDisconnected(descriptor);
}

void IpcTcpServer::onIncomingConnection()
{
    QTcpSocket* socket = m_server->nextPendingConnection();
    if (!socket) {
        qDebug() << "IpcTcpServer::incomingConnection: socket dead";
        return;
    }
    const SocketDescriptor descriptor = nextConnectionId();
    if (!m_clients.try_emplace(descriptor, ClientConnection{socket, IpcFrameBuffer()}).second) {
        qDebug() << "IpcTcpServer::incomingConnection: dublicate connect";
        return;
    }
    m_descriptors.insert(socket, descriptor);
    connect(socket, &QTcpSocket::disconnected, this, &IpcTcpServer::onCloseConnection);
    connect(socket, &QTcpSocket::readyRead, this, &IpcTcpServer::onIncomingData);
    connect(socket, &QTcpSocket::errorOccurred, this, &IpcTcpServer::onClientSocketError);
    Q_EMIT sigClientConnected(descriptor);
}

void IpcTcpServer::onIncomingData()
{
    auto* socket = qobject_cast<QTcpSocket*>(sender());
    if (!socket) {
        qDebug() << "IpcTcpServer::incomingData: socket dead";
        return;
    }
    const QByteArray bytes = socket->readAll();
    const SocketDescriptor descriptor = descriptorOf(socket);
    auto it = m_clients.find(descriptor);
    if (it == m_clients.end())
        return;
    it->second.buffer.append(bytes);
    while (const auto message = it->second.buffer.takeMessage()) {
        Q_EMIT sigMessageReceived(descriptor, *message);
        // A receiver may have closed this client; its buffer is gone with it.
        it = m_clients.find(descriptor);
        if (it == m_clients.end())
            return;
    }
    if (it->second.buffer.overflowed()) {
        qDebug().nospace() << "IpcTcpServer: client " << descriptor << " sent "
                           << it->second.buffer.messageLimit() << " bytes without a message end, closing it";
        closeClient(descriptor, true);
    }
}

void IpcTcpServer::onCloseConnection()
{
    auto* socket = qobject_cast<QTcpSocket*>(sender());
    if (!socket) {
        qDebug() << "IpcTcpServer::closeConnection: socket already dead";
        return;
    }
    closeClient(descriptorOf(socket), true);
}

void IpcTcpServer::onClientSocketError(QAbstractSocket::SocketError socketError)
{
    Q_UNUSED(socketError)
    auto* socket = qobject_cast<QTcpSocket*>(sender());
    if (!socket)
        return;
    closeClient(descriptorOf(socket), true);
}

SocketDescriptor IpcTcpServer::descriptorOf(const QTcpSocket* socket) const
{
    return m_descriptors.value(socket, NO_DESCRIPTOR);
}

} // namespace remote::ipc
