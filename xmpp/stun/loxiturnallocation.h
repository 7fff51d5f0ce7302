#pragma once

#include "xmpp/stun/loxistunendpoint.h"

#include <chrono>

// A relay on a TURN server over UDP: an Allocate request, answered once more
// with the long-term credential when the server asks for it (401) or renews
// its nonce (438). connected() once the relay is allocated, disconnected()
// when the allocation fails.
class LoxiTurnAllocation final : public LoxiStunEndpoint
{
    Q_OBJECT

public:
    explicit LoxiTurnAllocation(QObject* parent = nullptr);

    // How long releaseAndDelete() waits for the server before deleting anyway.
    static constexpr std::chrono::milliseconds releaseLimit{2000};

    void setServer(const QHostAddress& host, quint16 port) { setServerAddress(host, port); }
    void setUser(const QString& user) { m_user = user; }
    void setPassword(const QString& password) { m_password = password; }

    QHostAddress relayedHost() const { return m_relayedHost; }
    quint16 relayedPort() const { return m_relayedPort; }
    bool isAllocated() const { return m_state == State::Allocated; }

    void connectToHost();
    // Frees an allocated relay on the server (a Refresh with lifetime 0) and
    // deletes this object once the server answered, or deleteLater() at once
    // when nothing is allocated. No signal follows.
    void releaseAndDelete();

signals:
    void connected();
    void disconnected();

protected:
    void transactionFinished(LoxiStunTransaction* transaction) override;

private:
    enum class State
    {
        Unconnected,
        Allocating,
        Allocated,
        Releasing,
    };

    // True when the error answer brought a nonce worth one more signed request.
    bool takeNewNonce(const QXmppStunMessage& request, const QXmppStunMessage& response);
    void sendSigned(QXmppStunMessage request);
    void onAllocateAnswer(const QXmppStunMessage& request, const QXmppStunMessage& response);
    void fail(const QString& reason);

    QString m_user;
    QString m_password;
    QString m_realm;
    QByteArray m_nonce;
    int m_signedRounds = 0;
    QHostAddress m_relayedHost;
    quint16 m_relayedPort = 0;
    State m_state = State::Unconnected;
};
