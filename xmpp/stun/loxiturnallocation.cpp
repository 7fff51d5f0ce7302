/*
 * Allocates a UDP relay on a TURN server and frees it again, using the transactions of
 * LoxiStunEndpoint. connectToHost() binds the socket and sends an unsigned Allocate.
 * transactionFinished() routes each finished transaction by its method and the current state, so
 * answers that arrive in an unexpected state are dropped. takeNewNonce() and sendSigned() retry a
 * 401 or 438 with the new nonce and the long-term key, at most twice per exchange. Releasing sends
 * a Refresh with lifetime 0 and deletes the object when the answer arrives, or after releaseLimit.
 */
#include "xmpp/stun/loxiturnallocation.h"

#include "xmpp/stun/loxistuntransaction.h"
#include "xmpp/stun/stunpacket.h"

#include <QCoreApplication>
#include <QTimer>

namespace {

// 17 is the IP protocol number of UDP, the value the REQUESTED-TRANSPORT attribute carries.
constexpr quint8 UDP_TRANSPORT = 17;
// Signed requests per exchange: the first answer to a 401 and one renewed nonce.
constexpr int MAXIMUM_SIGNED_ROUNDS = 2;

QString describeError(const QXmppStunMessage& response)
{
    // A message of type 0 is what a transaction leaves after giving up without any answer.
    if (response.type() == 0)
        return QStringLiteral("no answer from the server");
    return QStringLiteral("%1 %2").arg(response.errorCode).arg(response.errorPhrase);
}

} // namespace

LoxiTurnAllocation::LoxiTurnAllocation(QObject* parent) : LoxiStunEndpoint(parent) {}

void LoxiTurnAllocation::connectToHost()
{
    // Only an idle allocation starts. fail() returns the state to Unconnected, so a failed attempt
    // can be started again.
    if (m_state != State::Unconnected)
        return;
    if (!bindSocket()) {
        fail(QStringLiteral("Could not start listening for TURN"));
        return;
    }
    m_state = State::Allocating;
    QXmppStunMessage request;
    // The first Allocate carries no credentials; the server's 401 supplies the realm and nonce
    // that the signed retry needs.
    request.setType(QXmppStunMessage::Allocate | QXmppStunMessage::Request);
    request.setId(loxistun::newTransactionId());
    request.setRequestedTransport(UDP_TRANSPORT);
    startTransaction(request);
}

void LoxiTurnAllocation::releaseAndDelete()
{
    // With nothing allocated there is nothing to free. Setting Releasing still makes
    // transactionFinished() ignore an Allocate answer that is still in flight.
    if (m_state != State::Allocated) {
        m_state = State::Releasing;
        deleteLater();
        return;
    }
    m_state = State::Releasing;
    // Resetting the count gives the release exchange its own two signed rounds.
    m_signedRounds = 0;
    // Outlives its session for a moment; the application takes it down at exit.
    setParent(QCoreApplication::instance());
    QXmppStunMessage refresh;
    refresh.setType(QXmppStunMessage::Refresh | QXmppStunMessage::Request);
    refresh.setLifetime(0);
    sendSigned(refresh);
    // If no answer arrives, deletion still happens. The timer is bound to this object and is
    // dropped if an answer has already deleted it.
    QTimer::singleShot(releaseLimit, this, &QObject::deleteLater);
}

void LoxiTurnAllocation::sendSigned(QXmppStunMessage request)
{
    // Each signed send counts toward MAXIMUM_SIGNED_ROUNDS; takeNewNonce() refuses once two have
    // been sent.
    ++m_signedRounds;
    // A fresh id is used for each send, so an answer to an earlier request cannot match this one.
    request.setId(loxistun::newTransactionId());
    request.setUsername(m_user);
    request.setRealm(m_realm);
    request.setNonce(m_nonce);
    startTransaction(request);
}

bool LoxiTurnAllocation::takeNewNonce(const QXmppStunMessage& request, const QXmppStunMessage& response)
{
    // Example: an unsigned Allocate (rounds 0) gets 401 with nonce N1 and is retried signed
    // (rounds 1). A 438 with N2 is retried again (rounds 2). A third error returns false. A nonce
    // equal to the one just sent also returns false.
    if (response.messageClass() != QXmppStunMessage::Error ||
        (response.errorCode != 401 && response.errorCode != 438) || response.nonce().isEmpty() ||
        response.nonce() == request.nonce() || m_signedRounds >= MAXIMUM_SIGNED_ROUNDS)
        return false;
    m_nonce = response.nonce();
    // A 438 without a realm keeps the realm learned from the earlier 401.
    if (!response.realm().isEmpty())
        m_realm = response.realm();
    m_credentialKey = loxistun::longTermKey(m_user, m_realm, m_password);
    return true;
}

void LoxiTurnAllocation::transactionFinished(LoxiStunTransaction* transaction)
{
    const QXmppStunMessage& request = transaction->request();
    const QXmppStunMessage& response = transaction->response();
    if (request.messageMethod() == QXmppStunMessage::Allocate && m_state == State::Allocating) {
        onAllocateAnswer(request, response);
        return;
    }
    // Answers to any other method, or that arrive outside Releasing, are ignored.
    if (request.messageMethod() != QXmppStunMessage::Refresh || m_state != State::Releasing)
        return;
    if (takeNewNonce(request, response)) {
        // The copy keeps the Refresh type and lifetime 0; sendSigned() replaces the id and the
        // credentials.
        QXmppStunMessage refresh = request;
        sendSigned(refresh);
        return;
    }
    if (response.messageClass() == QXmppStunMessage::Response)
        debug(QStringLiteral("Relay released"));
    else
        warning(QStringLiteral("Release failed: %1").arg(describeError(response)));
    // The object is deleted whatever the server said, and no signal is emitted.
    deleteLater();
}

void LoxiTurnAllocation::onAllocateAnswer(const QXmppStunMessage& request, const QXmppStunMessage& response)
{
    if (takeNewNonce(request, response)) {
        QXmppStunMessage allocate = request;
        sendSigned(allocate);
        return;
    }
    if (response.messageClass() != QXmppStunMessage::Response) {
        fail(QStringLiteral("Allocation failed: %1").arg(describeError(response)));
        return;
    }
    // A success answer without a usable XOR-RELAYED-ADDRESS is still treated as a failed
    // allocation.
    if (response.xorRelayedHost.isNull() || response.xorRelayedPort == 0) {
        fail(QStringLiteral("Allocation did not yield a relayed address"));
        return;
    }
    m_relayedHost = response.xorRelayedHost;
    m_relayedPort = response.xorRelayedPort;
    m_state = State::Allocated;
    info(QStringLiteral("Relay allocated at %1 port %2").arg(m_relayedHost.toString()).arg(m_relayedPort));
    emit connected();
}

void LoxiTurnAllocation::fail(const QString& reason)
{
    warning(reason);
    // Going back to Unconnected lets connectToHost() be called again after a failure.
    m_state = State::Unconnected;
    emit disconnected();
}
