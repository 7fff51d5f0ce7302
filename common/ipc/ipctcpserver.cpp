#include "common/ipc/ipctcpserver.h"

#include "platform/tcppeer/tcppeer.h"

#include <QDebug>
#include <QMetaType>
#include <QTcpServer>
#include <QTimer>

#include <atomic>
#include <unistd.h>
#include <vector>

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

QAbstractSocket::SocketError IpcTcpServer::serverError() const
{
    return m_server->serverError();
}

QString IpcTcpServer::errorString() const
{
    return m_server->errorString();
}

bool IpcTcpServer::sendMessage(SocketDescriptor descriptor, const QString& text)
{
    const auto it = m_clients.find(descriptor);
    if (it == m_clients.end() || !it->second.socket)
        return false;
    QTcpSocket& socket = *it->second.socket;
    if (!writeIpcFrame(socket, text))
        return false;
    if (socket.bytesToWrite() <= MAX_UNSENT_BYTES)
        return true;
    qDebug().nospace() << "IpcTcpServer: client " << descriptor << " does not read its messages ("
                       << socket.bytesToWrite() << " bytes unsent), closing it";
    dropClient(descriptor, false, true);
    return false;
}

int IpcTcpServer::broadcastMessage(const QString& text)
{
    // A send may close its client.
    std::vector<SocketDescriptor> descriptors;
    descriptors.reserve(m_clients.size());
    for (const auto& entry : m_clients)
        descriptors.push_back(entry.first);
    int sent = 0;
    for (const SocketDescriptor descriptor : descriptors) {
        if (sendMessage(descriptor, text))
            ++sent;
    }
    return sent;
}

void IpcTcpServer::closeClient(SocketDescriptor descriptor, bool notify)
{
    dropClient(descriptor, true, notify);
}

void IpcTcpServer::requireAdmission(std::chrono::milliseconds within)
{
    m_admissionTime = within;
}

void IpcTcpServer::admit(SocketDescriptor descriptor)
{
    m_unadmitted.erase(descriptor);
}

void IpcTcpServer::awaitAdmission(SocketDescriptor descriptor)
{
    if (m_unadmitted.size() >= size_t(MAX_UNADMITTED)) {
        const SocketDescriptor oldest = *m_unadmitted.begin();
        qDebug().nospace() << "IpcTcpServer: " << MAX_UNADMITTED << " clients wait to be admitted, closing client "
                           << oldest << " for a newer one";
        dropClient(oldest, false, true);
    }
    m_unadmitted.insert(descriptor);
    QTimer::singleShot(m_admissionTime, this, [this, descriptor] {
        if (m_unadmitted.count(descriptor) == 0)
            return;
        qDebug().nospace() << "IpcTcpServer: client " << descriptor << " was not admitted within "
                           << m_admissionTime.count() << " ms, closing it";
        dropClient(descriptor, false, true);
    });
}

void IpcTcpServer::dropClient(SocketDescriptor descriptor, bool flush, bool notify)
{
    const auto it = m_clients.find(descriptor);
    if (it == m_clients.end())
        return;
    if (QTcpSocket* socket = it->second.socket) {
        socket->disconnect();
        if (flush) {
            // Hand what was written to the system before the socket goes.
            socket->flush();
            socket->close();
        } else {
            socket->abort();
        }
        socket->deleteLater();
        m_descriptors.remove(socket);
    }
    m_heldInput -= it->second.heldInput;
    m_clients.erase(it);
    m_unadmitted.erase(descriptor);
    if (notify)
        Q_EMIT sigClientDisconnected(descriptor);
}

QString IpcTcpServer::refusal(const QTcpSocket& socket) const
{
    if (m_clients.size() - m_unadmitted.size() >= size_t(MAX_CLIENTS))
        return QStringLiteral("%1 clients are connected").arg(MAX_CLIENTS);
    const auto uid = platform::tcppeer::loopbackPeerUid({socket.peerAddress(), socket.peerPort()},
                                                        {socket.localAddress(), socket.localPort()});
    if (!uid)
        return QStringLiteral("its owner is unknown");
    if (*uid != ::geteuid())
        return QStringLiteral("it belongs to user %1").arg(*uid);
    return {};
}

void IpcTcpServer::onIncomingConnection()
{
    QTcpSocket* socket = m_server->nextPendingConnection();
    if (!socket) {
        qDebug() << "IpcTcpServer::incomingConnection: socket dead";
        return;
    }
    if (const QString why = refusal(*socket); !why.isEmpty()) {
        qDebug().noquote().nospace() << "IpcTcpServer: connection from port " << socket->peerPort()
                                     << " refused: " << why;
        socket->abort();
        socket->deleteLater();
        return;
    }
    socket->setReadBufferSize(IPC_READ_SLICE);
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    const SocketDescriptor descriptor = nextConnectionId();
    if (!m_clients.try_emplace(descriptor, ClientConnection{socket, IpcFrameBuffer()}).second) {
        qDebug() << "IpcTcpServer::incomingConnection: dublicate connect";
        return;
    }
    m_descriptors.insert(socket, descriptor);
    connect(socket, &QTcpSocket::disconnected, this, &IpcTcpServer::onCloseConnection);
    connect(socket, &QTcpSocket::readyRead, this, &IpcTcpServer::onIncomingData);
    connect(socket, &QTcpSocket::errorOccurred, this, &IpcTcpServer::onClientSocketError);
    if (m_admissionTime.count() > 0)
        awaitAdmission(descriptor);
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
        return;
    }
    const qint64 held = it->second.buffer.heldBytes();
    m_heldInput += held - it->second.heldInput;
    it->second.heldInput = held;
    if (m_heldInput > MAX_HELD_INPUT) {
        qDebug().nospace() << "IpcTcpServer: clients hold more than " << MAX_HELD_INPUT
                           << " bytes of unfinished messages, closing client " << descriptor << " with "
                           << held;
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
