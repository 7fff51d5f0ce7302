/*
 * Takes the socket's readyRead away from the library's stream and sends it here instead. Each read
 * takes all new bytes inside a socket transaction, so the scanner sees each byte once. The
 * transaction stays open across reads until the scanner reports a stanza boundary. It is then
 * rolled back and the stream's own read slot is called directly, so the stream reads every held
 * byte at once. The gate is a child of the stream and starts over on each connect, TLS handshake
 * and disconnect.
 */
#include "xmpp/client/streamreadgate.h"

#include <QDebug>
#include <QMetaObject>
#include <QSslSocket>
#include <QXmppClient.h>
#include <QXmppOutgoingClient.h>

namespace {

const char STREAM_READ_SLOT[] = "_q_socketReadyRead";

} // namespace

bool StreamReadGate::install(QXmppClient* client)
{
    auto* stream = client->findChild<QXmppOutgoingClient*>();
    QSslSocket* socket = stream ? stream->socket() : nullptr;
    // The slot must exist for the later call by name to work. disconnect fails when the library
    // does not wire readyRead this way, and then nothing is changed.
    if (!socket || stream->metaObject()->indexOfSlot(QByteArray(STREAM_READ_SLOT) + "()") < 0 ||
        !QObject::disconnect(socket, &QIODevice::readyRead, stream, nullptr)) {
        qWarning() << "The XMPP client's stream reads its socket in a way this program does not know;"
                   << "every read goes to it as it comes";
        return false;
    }
    // Owned by the stream as its parent, so it goes away with the stream; no pointer is kept here.
    new StreamReadGate(stream, socket);
    return true;
}

StreamReadGate::StreamReadGate(QObject* stream, QSslSocket* socket)
    : QObject(stream), m_stream(stream), m_socket(socket)
{
    connect(socket, &QIODevice::readyRead, this, &StreamReadGate::onReadyRead);
    connect(socket, &QAbstractSocket::connected, this, &StreamReadGate::forgetStream);
    connect(socket, &QSslSocket::encrypted, this, &StreamReadGate::forgetStream);
    connect(socket, &QAbstractSocket::disconnected, this, &StreamReadGate::forgetStream);
}

void StreamReadGate::forgetStream()
{
    m_scanner.reset();
    // An open transaction holds the old session's bytes and position; rolling it back lets the
    // next read start a fresh one.
    if (m_socket->isTransactionStarted())
        m_socket->rollbackTransaction();
}

void StreamReadGate::onReadyRead()
{
    // The transaction is left open from read to read, so each readAll returns only the bytes not
    // yet scanned.
    if (!m_socket->isTransactionStarted())
        m_socket->startTransaction();
    const QByteArray fresh = m_socket->readAll();
    const bool wasFollowing = !m_scanner.gaveUp();
    m_scanner.feed(fresh.constData(), fresh.size());
    if (wasFollowing && m_scanner.gaveUp())
        qWarning() << "The XMPP stream carries markup a stream does not have;"
                   << "every read goes to the library as it comes";
    if (!m_scanner.atBoundary())
        return;
    // Rewinds the socket to the transaction's start, so the stream's slot reads all the held
    // bytes, including those read before this boundary.
    m_socket->rollbackTransaction();
    QMetaObject::invokeMethod(m_stream, STREAM_READ_SLOT, Qt::DirectConnection);
}
