/*
 * Accepts local socket connections and refuses any peer whose credentials show another user id.
 * Each accepted socket gets a Connection as its child. The Connection feeds the socket's bytes to
 * a FrameReader, hands each complete frame to the shared handler and writes back the frame's tag
 * with the handler's answer. An idle timer aborts silent connections, and an invalid stream aborts
 * the socket. A disconnect deletes the socket later, and its child Connection with it.
 */
#include "platform/instance/messageserver.h"

#include <QLocalSocket>
#include <QPointer>
#include <QTimer>

#include <sys/socket.h>
#include <unistd.h>

namespace platform::instance {
namespace {

bool peerIsThisUser(QLocalSocket* socket)
{
    struct ucred credentials = {};
    socklen_t size = sizeof(credentials);
    // SO_PEERCRED gives the credentials of the connecting process; when they cannot be read, the
    // peer is refused.
    if (::getsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return false;
    return credentials.uid == ::geteuid();
}

// One accepted connection: reads frames, runs the handler, acknowledges.
class Connection final : public QObject
{
public:
    Connection(QLocalSocket* socket, const MessageServer::Handler& handler)
        : QObject(socket), m_socket(socket), m_handler(handler)
    {
        // Caps Qt's read buffer at one full frame, so a peer that sends faster than frames are
        // handled cannot make it grow without bound.
        m_socket->setReadBufferSize(FRAME_HEADER_SIZE + FRAME_MAX_DATA);
        m_idle.setSingleShot(true);
        m_idle.setInterval(MessageServer::IDLE_TIMEOUT);
        connect(&m_idle, &QTimer::timeout, this, [this] {
            qWarning("Single-instance connection idle for too long, closing it");
            m_socket->abort();
        });
        connect(m_socket, &QLocalSocket::readyRead, this, &Connection::read);
        connect(m_socket, &QLocalSocket::disconnected, m_socket, &QObject::deleteLater);
        m_idle.start();
        read();
    }

private:
    void read()
    {
        // Keeps a nested call, from an event loop run inside the handler, out of a reader that an
        // outer call is still working through.
        if (m_busy)
            return;
        m_busy = true;
        // Becomes null once the socket is deleted, for example by deleteLater run in a nested
        // event loop; this Connection is then gone too, so the loop must stop.
        const QPointer<QLocalSocket> alive(m_socket);
        while (alive && m_socket->bytesAvailable() > 0) {
            m_reader.append(m_socket->read(FRAME_HEADER_SIZE + FRAME_MAX_DATA));
            if (!handleFrames(alive))
                return;
        }
        if (alive)
            m_busy = false;
    }

    // False when the connection is gone.
    bool handleFrames(const QPointer<QLocalSocket>& alive)
    {
        for (;;) {
            const FrameReader::Result result = m_reader.next();
            if (result.status == FrameReader::Status::NeedMore)
                return true;
            if (result.status == FrameReader::Status::Invalid) {
                qWarning("Single-instance connection dropped: %s", qPrintable(result.error));
                m_socket->abort();
                return false;
            }
            // Restarted for each complete frame, so the idle limit counts from the last frame, not
            // from the last byte.
            m_idle.start();
            const bool handled = m_handler(result.frame);
            // The handler may have run an event loop in which the peer left.
            if (!alive)
                return false;
            m_socket->write(encodeAck(result.frame.tag, handled));
            m_socket->flush();
        }
    }

    QLocalSocket* m_socket;
    const MessageServer::Handler m_handler;
    FrameReader m_reader;
    QTimer m_idle;
    bool m_busy = false;
};

} // namespace

MessageServer::MessageServer(Handler handler, QObject* parent)
    : QObject(parent), m_handler(std::move(handler))
{
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, &MessageServer::acceptConnections);
}

MessageServer::~MessageServer() = default;

bool MessageServer::listen(const QString& socketPath)
{
    QLocalServer::removeServer(socketPath);
    return m_server.listen(socketPath);
}

QString MessageServer::errorString() const
{
    return m_server.errorString();
}

void MessageServer::acceptConnections()
{
    while (QLocalSocket* socket = m_server.nextPendingConnection()) {
        if (!peerIsThisUser(socket)) {
            qWarning("Single-instance connection from another user refused");
            socket->abort();
            socket->deleteLater();
            continue;
        }
        new Connection(socket, m_handler);
    }
}

} // namespace platform::instance
