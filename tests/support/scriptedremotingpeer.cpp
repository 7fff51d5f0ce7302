/*
 * Serves loopback TCP connections with one fixed reply each. Every accepted socket is owned by the
 * peer and counted, then answered with m_answer on its first readyRead; bytes that come after that
 * are discarded. welcome and garbage build two ready-made answers from the wire library's encoder
 * and header size.
 */
#include "tests/support/scriptedremotingpeer.h"

#include "wire/wire.h"

#include <QTcpSocket>

#include <vector>

namespace testsupport {

ScriptedRemotingPeer::ScriptedRemotingPeer(QByteArray answer, QObject* parent)
    : QObject(parent), m_answer(std::move(answer))
{
    connect(&m_server, &QTcpServer::newConnection, this, &ScriptedRemotingPeer::onNewConnection);
}

bool ScriptedRemotingPeer::listen()
{
    return m_server.listen(QHostAddress::LocalHost);
}

QString ScriptedRemotingPeer::endpoint() const
{
    return QStringLiteral("127.0.0.1:%1").arg(m_server.serverPort());
}

QByteArray ScriptedRemotingPeer::welcome()
{
    std::vector<std::uint8_t> bytes;
    vantrix::wire::Writer(bytes).welcome(vantrix::wire::Welcome{});
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()));
}

QByteArray ScriptedRemotingPeer::garbage()
{
    // A header-sized run of 0xff bytes, so every field of the header, its length included, is all
    // ones.
    return QByteArray(int(vantrix::wire::kHeaderSize), '\xff');
}

void ScriptedRemotingPeer::onNewConnection()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        // The peer owns each socket, so open sockets are deleted with it; a disconnect deletes a
        // socket sooner.
        socket->setParent(this);
        ++m_connections;
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // Answered once, after the hello; whatever follows is read and dropped.
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, answered = false]() mutable {
            socket->readAll();
            if (answered)
                return;
            answered = true;
            socket->write(m_answer);
        });
    }
}

} // namespace testsupport
