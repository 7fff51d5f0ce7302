#pragma once

#include "xmpp/client/loxixmppclientbase.h"
#include "xmpp/client/loxixmpphandlers.h"
#include "xmpp/stanzas/loxicommandiq.h"
#include "xmpp/stun/loxistun.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>


// Answers the commands other XMPP parties address to the controller itself:
// "host_info", "settings_event" (read or write the host settings), "log_event"
// (collect the logs and send them as a file) and "check_turn" (a STUN or TURN
// test). Answers are compact JSON, failures included; never an error IQ. Main
// thread only; the log collection runs on the global thread pool.
class LoxiXmppHostCommandReceiverHandler : public QObject,
                                           public LoxiXmpp::ICommandHandler,
                                           public LoxiXmpp::ICommandResponseHandler
{
    Q_OBJECT

public:
    inline static const QString LOG_COLLECTOR_TASK_NAME = QStringLiteral("log_collector_task");

    LoxiXmppHostCommandReceiverHandler();
    ~LoxiXmppHostCommandReceiverHandler() override;
    Q_DISABLE_COPY_MOVE(LoxiXmppHostCommandReceiverHandler)

    bool handleCommand(const LoxiCommandIq& iq) override;
    // Both interfaces share the one client pointer.
    void attachClient(LoxiXmppClientBase* client) override;
    void detachClient() override;

    LoxiXmppClientBase* client() const { return m_client; }
    LoxiStun* stun() { return &m_stun; }

public slots:
    void onGetHostInfoCommandReceived(const LoxiCommandIq& iq, const QJsonObject& json);
    void onGetSettingsCommandReceived(const LoxiCommandIq& iq, const QJsonObject& json);
    void onSetSettingsCommandReceived(const LoxiCommandIq& iq, const QJsonObject& json);
    void onGetHostLogsCommandReceived(const LoxiCommandIq& iq, const QJsonObject& json);
    void onCheckTurnCommandReceived(const LoxiCommandIq& iq, const QJsonObject& data);
    void onLogCollectTaskFinished(const QString& jid, const QString& logEventId, int result,
                                  const QString& resultFile);
    void onTransferJobFinished();
    void onAllocateResult(const QJsonObject& result, const LoxiCommandIq& iq);
    void onStunResolveResult(const QJsonObject& result, const LoxiCommandIq& iq);

private:
    void answer(const LoxiCommandIq& iq, const QJsonObject& object);
    void sendLogError(const QString& jid, const QString& logEventId, int retCode);

    // Guarded: a test or a collection that ends after the client is gone
    // finds no client rather than a dangling one.
    QPointer<LoxiXmppClientBase> m_client;
    LoxiStun m_stun;
};
