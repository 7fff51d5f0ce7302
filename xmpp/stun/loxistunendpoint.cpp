/*
 * Sends STUN requests over one UDP socket and routes answers back to the transaction that asked.
 * Each transaction writes through writeStun, incoming datagrams are decoded and matched in
 * handleDatagram, and a finished transaction is dropped from the open list and handed to the
 * subclass's transactionFinished.
 */
#include "xmpp/stun/loxistunendpoint.h"

#include "xmpp/stun/loxistuntransaction.h"
#include "xmpp/stun/stunpacket.h"

#include <QNetworkDatagram>
#include <QUdpSocket>

LoxiStunEndpoint::LoxiStunEndpoint(QObject* parent) : QXmppLoggable(parent), m_socket(new QUdpSocket(this))
{
    connect(m_socket, &QUdpSocket::readyRead, this, &LoxiStunEndpoint::readyRead);
}

LoxiStunEndpoint::~LoxiStunEndpoint() = default;

void LoxiStunEndpoint::setServerAddress(const QHostAddress& host, quint16 port)
{
    m_serverHost = host;
    m_serverPort = port;
}

bool LoxiStunEndpoint::bindSocket()
{
    // Port 0 lets the system pick a free port; an already bound socket is kept, so later requests
    // leave from the same port.
    return m_socket->state() == QAbstractSocket::BoundState || m_socket->bind(QHostAddress(QHostAddress::Any), 0);
}

void LoxiStunEndpoint::startTransaction(const QXmppStunMessage& request)
{
    auto* transaction = new LoxiStunTransaction(request, this);
    connect(transaction, &LoxiStunTransaction::writeStun, this, &LoxiStunEndpoint::writeStun);
    connect(transaction, &LoxiStunTransaction::finished, this,
            [this, transaction] { onTransactionFinished(transaction); });
    m_transactions.append(transaction);
    transaction->start();
}

QList<QByteArray> LoxiStunEndpoint::openTransactionIds() const
{
    QList<QByteArray> ids;
    for (const LoxiStunTransaction* transaction : m_transactions)
        ids.append(transaction->request().id());
    return ids;
}

void LoxiStunEndpoint::onTransactionFinished(LoxiStunTransaction* transaction)
{
    // A second finished signal from the same transaction finds it gone and is ignored.
    if (!m_transactions.removeOne(transaction))
        return;
    // Deferred because the transaction is still inside its own finished emission.
    transaction->deleteLater();
    transactionFinished(transaction);
}

void LoxiStunEndpoint::writeStun(const QXmppStunMessage& message)
{
    // Requests are encoded with the current credential key, which the resolver sets after a 401
    // challenge.
    m_socket->writeDatagram(message.encode(m_credentialKey, false), m_serverHost, m_serverPort);
    logSent(QStringLiteral("STUN packet to %1 port %2\n%3")
                .arg(m_serverHost.toString(), QString::number(m_serverPort), message.toString()));
}

void LoxiStunEndpoint::readyRead()
{
    while (m_socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_socket->receiveDatagram();
        handleDatagram(datagram.data(), datagram.senderAddress(), quint16(datagram.senderPort()));
    }
}

void LoxiStunEndpoint::handleDatagram(const QByteArray& datagram, const QHostAddress& host, quint16 port)
{
    // TURN channel data is not a STUN message and is ignored here.
    if (loxistun::isChannelData(datagram))
        return;
    QStringList errors;
    const std::optional<QXmppStunMessage> message = loxistun::decodeAnswer(datagram, &errors);
    // An undecodable datagram only logs the decoder's errors.
    if (!message) {
        for (const QString& error : qAsConst(errors))
            warning(error);
        return;
    }
    // A socket bound to any address sees IPv4 senders as mapped IPv6 addresses.
    bool isIpv4 = false;
    const QHostAddress sender(host.toIPv4Address(&isIpv4));
    logReceived(QStringLiteral("STUN packet from %1 port %2\n%3")
                    .arg((isIpv4 ? sender : host).toString(), QString::number(port), message->toString()));
    // A copy: reading the answer may finish the transaction and change the list.
    const QList<LoxiStunTransaction*> open = m_transactions;
    // Only the first transaction that claims the answer reads it; an answer that no open
    // transaction claims is dropped.
    for (LoxiStunTransaction* transaction : open) {
        if (transaction->isAnswer(*message)) {
            transaction->readStun(*message);
            return;
        }
    }
}
