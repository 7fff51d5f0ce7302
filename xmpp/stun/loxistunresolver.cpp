/*
 * Learns the socket's public address and port from a STUN server with one binding request. If the
 * server answers 401 with a new nonce and realm, the request is sent again with credentials under
 * a fresh id. Otherwise the binding answer either fills the mapped address and emits resolved
 * once, or emits error once.
 */
#include "xmpp/stun/loxistunresolver.h"

#include "xmpp/stun/loxistuntransaction.h"
#include "xmpp/stun/stunpacket.h"

LoxiStunResolver::LoxiStunResolver(QObject* parent) : LoxiStunEndpoint(parent) {}

void LoxiStunResolver::resolve()
{
    if (!bindSocket()) {
        warning(QStringLiteral("Could not start listening for STUN"));
        return;
    }
    QXmppStunMessage request;
    request.setType(QXmppStunMessage::Binding | QXmppStunMessage::Request);
    request.setId(loxistun::newTransactionId());
    startTransaction(request);
    m_state = State::Resolving;
}

void LoxiStunResolver::transactionFinished(LoxiStunTransaction* transaction)
{
    const QXmppStunMessage& response = transaction->response();
    // Both nonce and realm must differ from the stored ones, so a repeated challenge is not
    // retried and falls through to the failure below.
    if (response.messageClass() == QXmppStunMessage::Error && response.errorCode == 401 &&
        response.nonce() != m_nonce && response.realm() != m_realm) {
        m_nonce = response.nonce();
        m_realm = response.realm();
        m_credentialKey = loxistun::longTermKey(m_username, m_realm, m_password);
        QXmppStunMessage request = transaction->request();
        request.setId(loxistun::newTransactionId());
        request.setNonce(m_nonce);
        request.setRealm(m_realm);
        request.setUsername(m_username);
        startTransaction(request);
        return;
    }
    // Finished transactions of other methods end here without a result.
    if (transaction->request().messageMethod() != QXmppStunMessage::Binding)
        return;
    if (response.messageClass() == QXmppStunMessage::Error) {
        warning(QStringLiteral("Binding failed: %1 %2").arg(response.errorCode).arg(response.errorPhrase));
        fail();
        return;
    }
    if (response.mappedHost.isNull() || response.mappedPort == 0) {
        warning(QStringLiteral("Bind did not yield a valid mapped address"));
        fail();
        return;
    }
    m_mappedHost = response.mappedHost;
    m_mappedPort = response.mappedPort;
    // A later successful answer updates the mapped address without a second resolved signal.
    if (m_state != State::Resolved) {
        m_state = State::Resolved;
        emit resolved();
    }
}

void LoxiStunResolver::fail()
{
    if (m_state == State::Failed)
        return;
    m_state = State::Failed;
    emit error();
}
