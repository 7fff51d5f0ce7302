#pragma once

#include <QHostAddress>
#include <QList>
#include <QXmppLogger.h>
#include <QXmppStun.h>

class LoxiStunTransaction;
class QUdpSocket;

// The UDP side shared by the STUN resolver and the TURN allocation: one socket,
// the server it talks to, the open transactions and the key that signs
// requests once the server has asked for credentials.
class LoxiStunEndpoint : public QXmppLoggable
{
    Q_OBJECT

public:
    explicit LoxiStunEndpoint(QObject* parent = nullptr);
    ~LoxiStunEndpoint() override;
    Q_DISABLE_COPY_MOVE(LoxiStunEndpoint)

    QHostAddress serverHost() const { return m_serverHost; }
    quint16 serverPort() const { return m_serverPort; }

    // One datagram from host:port, as readyRead() handles it.
    void handleDatagram(const QByteArray& datagram, const QHostAddress& host, quint16 port);
    // The transaction ids of the requests still waiting for an answer.
    QList<QByteArray> openTransactionIds() const;

public slots:
    void readyRead();
    void writeStun(const QXmppStunMessage& message);

protected:
    void setServerAddress(const QHostAddress& host, quint16 port);
    // Binds the socket to any port of any address unless it is bound already.
    bool bindSocket();
    void startTransaction(const QXmppStunMessage& request);
    // The transaction has been removed from the open ones; it is deleted later.
    virtual void transactionFinished(LoxiStunTransaction* transaction) = 0;

    QByteArray m_credentialKey;

private:
    void onTransactionFinished(LoxiStunTransaction* transaction);

    QUdpSocket* m_socket;
    QHostAddress m_serverHost;
    quint16 m_serverPort = 0;
    QList<LoxiStunTransaction*> m_transactions;
};
