#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QUdpSocket>
#include <QXmppStun.h>

#include <functional>

namespace testsupport {

// A STUN server on 127.0.0.1 that answers each request as scripted, for what a
// real server does not do: repeated 401s, renewed nonces, silence, datagrams
// that are not STUN. The n-th request gets the n-th reply of the script (the
// last one repeats); every request is kept, decoded with the key given, so a
// test can see what the client sent and whether it signed it.
class StunResponder final : public QObject
{
    Q_OBJECT

public:
    // The datagrams to send back for one request.
    using Reply = std::function<QList<QByteArray>(const QXmppStunMessage& request)>;

    struct Received
    {
        QXmppStunMessage message;
        // The message carried an integrity check that the key confirmed.
        bool signedWithKey = false;
    };

    StunResponder();
    Q_DISABLE_COPY_MOVE(StunResponder)

    QString host() const { return QStringLiteral("127.0.0.1"); }
    quint16 port() const { return m_socket.localPort(); }

    void script(const QList<Reply>& replies) { m_replies = replies; }
    // The key requests should be signed with (the long-term credential).
    void setKey(const QByteArray& key) { m_key = key; }
    const QList<Received>& received() const { return m_received; }

    // Answers to build a script from.
    static Reply silence();
    static Reply raw(const QList<QByteArray>& datagrams);
    static Reply mapped(const QHostAddress& host, quint16 port);
    static Reply xorMappedOnly(const QHostAddress& host, quint16 port);
    static Reply error(int code, const QString& phrase, const QString& realm = {}, const QByteArray& nonce = {});
    static Reply relayed(const QHostAddress& host, quint16 port);
    // The datagrams of first, then those of second.
    static Reply both(const Reply& first, const Reply& second);

signals:
    void requestReceived();

private:
    void onReadyRead();

    QUdpSocket m_socket;
    QByteArray m_key;
    QList<Reply> m_replies;
    QList<Received> m_received;
};

} // namespace testsupport
