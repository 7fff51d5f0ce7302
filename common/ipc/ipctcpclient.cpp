#include "common/ipc/ipctcpclient.h"

#include "common/ipc/ipcport.h"
#include "platform/tcppeer/tcppeer.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QMetaType>

#include <unistd.h>

namespace remote::ipc {
namespace {

void registerMetaTypes()
{
    static const int registered = qRegisterMetaType<QAbstractSocket::SocketError>();
    Q_UNUSED(registered)
}

} // namespace

IpcTcpClient::IpcTcpClient(QObject* parent) : QObject(parent), m_socket(new QTcpSocket(this))
{
    registerMetaTypes();
    m_socket->setReadBufferSize(IPC_READ_SLICE);
    connect(m_socket, &QTcpSocket::connected, this, &IpcTcpClient::connected);
    connect(m_socket, &QTcpSocket::disconnected, this, &IpcTcpClient::closeConnection);
    connect(m_socket, &QTcpSocket::readyRead, this, &IpcTcpClient::incomingData);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &IpcTcpClient::socketError);
}

// The socket, when still there, is a child and goes with the client.
IpcTcpClient::~IpcTcpClient() = default;

bool IpcTcpClient::connectToServer()
{
    m_address = QHostAddress(QHostAddress::LocalHost);
    m_port = ipcPort();
    if (isOpen())
        return false;
    // A second connectToHost while one is under way would fail the socket with
    // an error and so close this client for good.
    if (m_socket && m_socket->state() == QAbstractSocket::UnconnectedState)
        m_socket->connectToHost(m_address, m_port, QIODevice::ReadWrite);
    qDebug() << "Try to open ipc connection";
    return true;
}

bool IpcTcpClient::isOpen() const
{
    const bool open = m_socket && m_socket->state() == QAbstractSocket::ConnectedState && m_socket->isValid();
    qDebug().nospace() << "Ipc connection is open: " << open;
    return open;
}

bool IpcTcpClient::sendMessage(const QString& text)
{
    if (!m_socket)
        return false;
    return writeIpcFrame(*m_socket, text);
}

bool IpcTcpClient::waitForBytesWritten(std::chrono::milliseconds timeout)
{
    QDeadlineTimer deadline(timeout);
    // QAbstractSocket::waitForBytesWritten reports false when nothing waits.
    while (m_socket && m_socket->bytesToWrite() > 0) {
        if (!m_socket->waitForBytesWritten(int(deadline.remainingTime())))
            return false;
    }
    return m_socket != nullptr;
}

void IpcTcpClient::connected()
{
    qDebug() << "connected.";
    // The port is one per machine: a program of another user listening there
    // first would be handed this session's link and token. What counts is who
    // owns the end that accepted this connection: another program may listen
    // on the port by now.
    if (m_socket) {
        const auto owner =
            platform::tcppeer::loopbackPeerUid({m_socket->peerAddress(), m_socket->peerPort()},
                                               {m_socket->localAddress(), m_socket->localPort()});
        if (!owner || *owner != ::geteuid()) {
            qWarning().noquote().nospace()
                << "The program listening on port " << m_socket->peerPort() << " is not the controller of this user ("
                << (owner ? QStringLiteral("it belongs to user %1").arg(*owner) : QStringLiteral("its owner is unknown"))
                << "): not talking to it";
            closeConnection();
            return;
        }
    }
    // Messages are small and answered one by one: without this, Nagle's
    // algorithm holds a message back until the previous one is acknowledged.
    if (m_socket)
        m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    Q_EMIT onIpcConnected();
}

void IpcTcpClient::closeConnection()
{
    qDebug() << "connection is closed.";
    if (m_socket) {
        m_socket->disconnect();
        if (isOpen()) {
            // Hand what was written to the system before the socket goes.
            m_socket->flush();
            m_socket->close();
        }
        m_socket->deleteLater();
        m_socket = nullptr;
    }
    m_buffer.clear();
    Q_EMIT onIpcDisconnected();
}

void IpcTcpClient::incomingData()
{
    if (!m_socket)
        return;
    m_buffer.append(m_socket->readAll());
    while (const auto message = m_buffer.takeMessage()) {
        Q_EMIT onReceiveMessage(*message);
        // A receiver may have closed the connection.
        if (!m_socket)
            return;
    }
    if (m_buffer.overflowed()) {
        qDebug().nospace() << "IpcTcpClient: the server sent " << m_buffer.messageLimit()
                           << " bytes without a message end, closing the connection";
        closeConnection();
    }
}

void IpcTcpClient::socketError(QAbstractSocket::SocketError socketError)
{
    Q_UNUSED(socketError)
    closeConnection();
}

} // namespace remote::ipc
