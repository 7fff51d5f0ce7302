/*
 * Declares one XMPP connection wrapper that owns a QXmppClient together with a roster manager, a
 * command extension, a transfer manager and a reconnect policy, and exposes them through getters.
 * It reports connection changes, incoming commands and command answers, and presence changes of
 * contacts as signals. Registered command and response handlers are kept in maps keyed by a string
 * and shared with their registrants. The endpoint to connect to, the bound bare JID and a
 * ConnectionState snapshot are kept as members, and subclasses can shape the client through the
 * virtual configuration hook and the protected slots.
 */
#pragma once

#include "xmpp/client/loxixmppclientaccount.h"
#include "xmpp/client/loxixmppclientpointinfo.h"
#include "xmpp/client/loxixmpphandlers.h"
#include "xmpp/stanzas/loxicommandiq.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QXmppClient.h>
#include <QXmppConfiguration.h>
#include <QXmppLogger.h>
#include <QXmppPresence.h>

#include <chrono>

class LoxiXmppCommandExtention;
class LoxiXmppReconnectPolicy;
class LoxiXmppRosterManager;
class QXmppMessage;
class QSslSocket;
class QXmppTransferManager;

// One connection of the controller to one XMPP server account: builds the
// client with the product's extensions, keeps the connection state for the
// user interface, hands incoming commands to handlers and reports presence of
// watched devices. Main thread only.
class LoxiXmppClientBase : public QObject
{
    Q_OBJECT

public:
    // A value snapshot, returned by copy from currentConnectionState, that pairs the endpoint with
    // its connection state and its last error.
    struct ConnectionState
    {
        enum State
        {
            Disconnected = 0,
            Connecting = 1,
            Connected = 2,
        };

        LoxiXmppClientPointInfo point;
        // Held as int, not as State, and holds one of the State values; it starts as Disconnected.
        int state = Disconnected;
        // Holds a QXmppClient::Error value and starts as NoError, meaning no failure has been
        // recorded yet.
        int error = QXmppClient::NoError;
    };

    LoxiXmppClientBase();
    ~LoxiXmppClientBase() override;
    Q_DISABLE_COPY_MOVE(LoxiXmppClientBase)

    bool connectToPoint(const LoxiXmppClientPointInfo& point);
    virtual bool disconnectClient();
    virtual bool isWatched(const QString& bareJid, const QString& resource);

    ConnectionState currentConnectionState() const { return m_connectionState; }
    // The endpoint last given to connect, or set for the next connectToPoint.
    LoxiXmppClientPointInfo point() const { return m_point; }
    void setPoint(const LoxiXmppClientPointInfo& point) { m_point = point; }
    // The bare JID the server bound this login to (it may differ in case from
    // the one asked for).
    QString ownBareJid() const { return m_ownBareJid; }

    // Handlers are stored under their key in a QMap and owned jointly through QSharedPointer, so a
    // handler outlives its removal elsewhere while the client still holds it.
    bool registerCommandHandler(const QString& key, const QSharedPointer<LoxiXmpp::ICommandHandler>& handler);
    bool registerResponseHandler(const QString& key,
                                 const QSharedPointer<LoxiXmpp::ICommandResponseHandler>& handler);

    QJsonObject buildHostInfo() const;
    QString morvaUser() const { return m_morvaUser; }
    void setMorvaUser(const QString& user) { m_morvaUser = user; }
    int clientType() const { return m_clientType; }
    void setClientType(int type) { m_clientType = type; }

    QXmppClient* client() const { return m_client; }
    LoxiXmppRosterManager* rosterManager() const { return m_rosterManager; }
    LoxiXmppCommandExtention* commandExtension() const { return m_commandExtension; }
    QXmppTransferManager* transferManager() const { return m_transferManager; }
    LoxiXmppReconnectPolicy* reconnectPolicy() const { return m_reconnectPolicy; }

signals:
    void xmppConnected();
    void xmppDisconnected();
    void xmppError(QXmppClient::Error error);
    void rosterReceived();
    void sigLoxiCommand(const LoxiCommandIq& iq);
    void sigLoxiCommandResponse(const LoxiCommandIq& iq);
    void sigPresenceStateChanged(const QString& bareJid, const QString& resource, QXmppPresence::Type type,
                                 const QXmppPresence& presence);
    void sigClientCreated();

public slots:
    // Takes the same arguments as the command extension's sendLoxiCommand, where a time-out of
    // zero or less waits for ever.
    void sendLoxiCommand(const LoxiCommandIq& iq, std::chrono::milliseconds timeout);
    void sendLoxiCommandResponse(const LoxiCommandIq& iq, const QString& body);
    void sendLoxiCommandResponse(const LoxiCommandIq& iq);

protected:
    // Hook for subclasses to build the library configuration from an account before the client
    // connects.
    virtual QXmppConfiguration makeConfiguration(const LoxiXmppClientAccount& account);

protected slots:
    virtual void onLoxiCommand(const LoxiCommandIq& iq);
    virtual void onLoxiCommandResponse(const LoxiCommandIq& iq);
    virtual void onPresenceReceived(const QXmppPresence& presence);
    virtual void onPresenceStateChanged(const QString& bareJid, const QString& resource,
                                        QXmppPresence::Type type, const QXmppPresence& presence);
    virtual void onSubscriptionReceived(const QString& bareJid);
    virtual void onMessageReceived(const QXmppMessage& message);
    virtual void onIqReceived(const QXmppIq& iq);
    virtual void onXmppConnected();
    virtual void onXmppError(QXmppClient::Error error);
    virtual void onLogMessage(QXmppLogger::MessageType type, const QString& text);
    virtual void onXmppDisconnected();

private:
    void setUpClient();
    void onClientStateChanged(QXmppClient::State state);
    void onClientDisconnected();

    LoxiXmppRosterManager* m_rosterManager = nullptr;
    LoxiXmppCommandExtention* m_commandExtension = nullptr;
    QXmppTransferManager* m_transferManager = nullptr;
    QXmppClient* m_client = nullptr;
    LoxiXmppReconnectPolicy* m_reconnectPolicy = nullptr;
    // A QPointer turns null when the socket object is destroyed, so a null check reveals a socket
    // that has gone away.
    QPointer<QSslSocket> m_socket;
    QString m_ownBareJid;
    LoxiXmppClientPointInfo m_point;
    ConnectionState m_connectionState;
    // Whether xmppDisconnected went out for the current connection attempt: the
    // library may end one attempt with both a state change and disconnected.
    bool m_disconnectReported = false;
    // QMap keeps its keys sorted, so any walk over the handlers visits them in key order rather
    // than in registration order.
    QMap<QString, QSharedPointer<LoxiXmpp::ICommandHandler>> m_commandHandlers;
    QMap<QString, QSharedPointer<LoxiXmpp::ICommandResponseHandler>> m_responseHandlers;
    QString m_morvaUser;
    // Starts as ClientNone until setClientType is called.
    int m_clientType = LoxiXmppClientPointInfo::ClientNone;
};

// Lets ConnectionState be stored in a QVariant and carried by queued signal connections once it is
// registered.
Q_DECLARE_METATYPE(LoxiXmppClientBase::ConnectionState)
// Travel in sigPresenceStateChanged.
Q_DECLARE_METATYPE(QXmppPresence::Type)
Q_DECLARE_METATYPE(QXmppPresence)
