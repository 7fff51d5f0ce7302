#pragma once

#include "assistant/takeover/startrdpdata.h"
#include "xmpp/observer/loxicheckresult.h"
#include "xmpp/stanzas/loxicommandresponsestatus.h"
#include "xmpp/stanzas/loxicommandiq.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>

#include <chrono>
#include <functional>

class QSettings;
struct SessionLink;

// The device side of a takeover: asks a device whether it answers, asks it to
// start its remote-desktop host, cancels a pending approval, and turns the
// device's answers and status commands into records for the session logic.
// The XMPP clients are reached through the send signals and answer through
// the slots; everything runs on the main thread.
class TakeoverMessenger final : public QObject
{
    Q_OBJECT

public:
    struct Timeouts
    {
        std::chrono::milliseconds checkPoint = std::chrono::milliseconds(10000);
        std::chrono::milliseconds startLoxi = std::chrono::milliseconds(20000);
        std::chrono::milliseconds actionLoxi = std::chrono::milliseconds(5000);

        // The defaults, unless the test-only variable KESTRANE_TAKEOVER_TIMEOUTS_MS
        // gives "checkPoint,startLoxi,actionLoxi" in milliseconds (read once).
        static const Timeouts& configured();
    };

    struct Context
    {
        // The full address of a device's desktop agent.
        std::function<QString(const QString& token)> deviceJid;
        // The technician as the device shows them.
        std::function<QString()> morvaUserName;
        Timeouts timeouts;
    };

    TakeoverMessenger(QSettings& settings, Context context, QObject* parent = nullptr);
    Q_DISABLE_COPY_MOVE(TakeoverMessenger)

    void checkDeviceConnection(const QString& token);
    void sendStartRemoteSession(const QString& token, const SessionLink& link, const QString& sessionKey);
    void sendApprovalCancel(const QString& token, const QString& sessionKey);

public slots:
    void onCheckPointResult(const QString& jid, LoxiCheckResult result, const QJsonObject& json);
    void onLoxiCommandResponse(const LoxiCommandIq& iq);
    void onLoxiCommand(const LoxiCommandIq& iq);

signals:
    // To the XMPP side.
    void sendCheckPoint(const QString& jid, std::chrono::milliseconds timeout);
    void sendLoxiCommand(const LoxiCommandIq& iq, std::chrono::milliseconds timeout);
    void sendLoxiCommandResponse(const LoxiCommandIq& iq, const QString& body);

    // To the session logic.
    void checkConnectionResult(const QString& token, LoxiCheckResult result, const QJsonObject& json);
    void startLoxiResult(const StartRdpData& data);
    void sigLoxiStatus(const StartRdpData& data);
    // A Sentrel warning event ({"name", "message"}).
    void sentrelWarning(const QJsonObject& event);

private:
    void onLoxiResultReceived(const QString& requestId, const QString& jid, const QJsonObject& data,
                              LoxiCommandResponseStatus status);
    void onActionResultReceived(const QString& jid, const QJsonObject& json, LoxiCommandResponseStatus status);
    void onLoxiStatusReceived(const LoxiCommandIq& iq, const QJsonObject& data);

    QSettings& m_settings;
    Context m_context;
    // Session keys of the "start_loxi" commands in flight, by stanza id: an
    // error answer or a time-out carries no key of its own.
    QHash<QString, QString> m_startKeys;
};
