#pragma once

#include "xmpp/stun/loxistunendpoint.h"

// Asks a STUN server under which address and port it sees this computer (a
// Binding request; MAPPED-ADDRESS only). Answers a 401 once with the long-term
// credential. resolved() or error() is emitted once per resolver.
class LoxiStunResolver final : public LoxiStunEndpoint
{
    Q_OBJECT

public:
    enum class State
    {
        Idle,
        Resolving,
        Resolved,
        Failed,
    };

    explicit LoxiStunResolver(QObject* parent = nullptr);

    void setStunServer(const QHostAddress& host, quint16 port) { setServerAddress(host, port); }
    void setUsername(const QString& username) { m_username = username; }
    void setPassword(const QString& password) { m_password = password; }

    State state() const { return m_state; }
    QHostAddress mappedHost() const { return m_mappedHost; }
    quint16 mappedPort() const { return m_mappedPort; }

signals:
    void resolved();
    void error();

public slots:
    void resolve();

protected:
    void transactionFinished(LoxiStunTransaction* transaction) override;

private:
    void fail();

    QString m_username;
    QString m_password;
    QString m_realm;
    QByteArray m_nonce;
    QHostAddress m_mappedHost;
    quint16 m_mappedPort = 0;
    State m_state = State::Idle;
};
