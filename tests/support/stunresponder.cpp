/*
 * Plays a STUN server on a loopback UDP port. Each datagram that decodes as a STUN message is
 * recorded, checked for signing with m_key, answered by a scripted Reply and announced with
 * requestReceived. Replies are picked by arrival order, and the last one repeats. The static
 * factories build common answers, each keeping the request's method and transaction id.
 */
#include "tests/support/stunresponder.h"

#include <QNetworkDatagram>

namespace testsupport {
namespace {

QXmppStunMessage answerTo(const QXmppStunMessage& request, quint16 messageClass)
{
    QXmppStunMessage answer;
    // The answer keeps the request's method with the class bits of a response or an error, and the
    // same id, so the client can match it to its request.
    answer.setType(request.messageMethod() | messageClass);
    answer.setId(request.id());
    return answer;
}

} // namespace

StunResponder::StunResponder()
{
    if (!m_socket.bind(QHostAddress(QHostAddress::LocalHost), 0))
        qFatal("cannot bind the STUN responder: %s", qPrintable(m_socket.errorString()));
    connect(&m_socket, &QUdpSocket::readyRead, this, &StunResponder::onReadyRead);
}

void StunResponder::onReadyRead()
{
    while (m_socket.hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_socket.receiveDatagram();
        Received received;
        // Datagrams that do not decode as STUN are dropped without being recorded or answered.
        if (!received.message.decode(datagram.data()))
            continue;
        // Signed: the right key passes the integrity check and a wrong one does not.
        QXmppStunMessage verified;
        // The second decode, with a changed key, rules out a message that passes whatever the key.
        // An empty m_key means no message counts as signed.
        received.signedWithKey = !m_key.isEmpty() && verified.decode(datagram.data(), m_key) &&
                                 !verified.decode(datagram.data(), m_key + "wrong");
        const int index = m_received.size();
        m_received.append(received);
        if (!m_replies.isEmpty()) {
            // Example: with three replies, requests 0, 1 and 2 use replies 0, 1 and 2, and every
            // later request uses reply 2.
            const Reply& reply = m_replies.at(qMin(index, m_replies.size() - 1));
            // A reply may return several datagrams or none, and each one goes back to the sender's
            // address and port.
            const QList<QByteArray> datagrams = reply(received.message);
            for (const QByteArray& bytes : datagrams)
                m_socket.writeDatagram(bytes, datagram.senderAddress(), quint16(datagram.senderPort()));
        }
        // The signal comes after the request is recorded and answered, so a slot already finds it
        // in the list.
        emit requestReceived();
    }
}

StunResponder::Reply StunResponder::silence()
{
    // The request is still recorded, but nothing is sent back.
    return [](const QXmppStunMessage&) { return QList<QByteArray>(); };
}

StunResponder::Reply StunResponder::raw(const QList<QByteArray>& datagrams)
{
    return [datagrams](const QXmppStunMessage&) { return datagrams; };
}

StunResponder::Reply StunResponder::mapped(const QHostAddress& host, quint16 port)
{
    return [host, port](const QXmppStunMessage& request) {
        QXmppStunMessage answer = answerTo(request, QXmppStunMessage::Response);
        answer.mappedHost = host;
        answer.mappedPort = port;
        // Only the plain mapped address is set, without the XOR form.
        return QList<QByteArray>{answer.encode()};
    };
}

StunResponder::Reply StunResponder::xorMappedOnly(const QHostAddress& host, quint16 port)
{
    return [host, port](const QXmppStunMessage& request) {
        QXmppStunMessage answer = answerTo(request, QXmppStunMessage::Response);
        answer.xorMappedHost = host;
        answer.xorMappedPort = port;
        return QList<QByteArray>{answer.encode()};
    };
}

StunResponder::Reply StunResponder::error(int code, const QString& phrase, const QString& realm,
                                          const QByteArray& nonce)
{
    return [=](const QXmppStunMessage& request) {
        QXmppStunMessage answer = answerTo(request, QXmppStunMessage::Error);
        answer.errorCode = code;
        answer.errorPhrase = phrase;
        if (!realm.isEmpty())
            answer.setRealm(realm);
        if (!nonce.isEmpty())
            answer.setNonce(nonce);
        return QList<QByteArray>{answer.encode()};
    };
}

StunResponder::Reply StunResponder::relayed(const QHostAddress& host, quint16 port)
{
    return [host, port](const QXmppStunMessage& request) {
        QXmppStunMessage answer = answerTo(request, QXmppStunMessage::Response);
        answer.xorRelayedHost = host;
        answer.xorRelayedPort = port;
        // The allocation lifetime is fixed at 600 seconds.
        answer.setLifetime(600);
        return QList<QByteArray>{answer.encode()};
    };
}

StunResponder::Reply StunResponder::both(const Reply& first, const Reply& second)
{
    // The first reply's datagrams are sent before the second reply's.
    return [first, second](const QXmppStunMessage& request) { return first(request) + second(request); };
}

} // namespace testsupport
