/*
 * Sits between the session logic and the XMPP side for takeovers. Outgoing requests leave as
 * signals that carry the device address and a time-out. Answers come back through the slots, are
 * sorted by command and are re-emitted as records keyed by device token. A start request records
 * its session key by stanza id, and the answer to that id takes the key back out, so an error or
 * time-out that carries no key still reaches the right session. Status commands from a device are
 * forwarded and then acknowledged.
 */
#include "assistant/takeover/takeovermessenger.h"

#include "assistant/takeover/startloxicommand.h"
#include "assistant/takeover/takeoverreplies.h"
#include "common/link/sessionlink.h"
#include "common/log/maskedtext.h"
#include "common/protocol/protocolconstants.h"

#include <QDebug>
#include <QHostInfo>
#include <QJsonDocument>
#include <QSettings>

namespace {

// The login name from USERNAME, or from USER when that is empty or unset; empty if neither is set.
QString environmentUser()
{
    const QString user = qEnvironmentVariable("USERNAME");
    return user.isEmpty() ? qEnvironmentVariable("USER") : user;
}

} // namespace

const TakeoverMessenger::Timeouts& TakeoverMessenger::Timeouts::configured()
{
    // Built once on the first call and kept for the process, so a later change to the variable has
    // no effect. Up to three comma-separated fields are read in order and extra fields are
    // ignored. A field that is not a positive integer keeps its default: "3000,x" gives 3000,
    // 20000 and 5000 ms.
    static const Timeouts timeouts = [] {
        Timeouts read;
        const QString text = qEnvironmentVariable("KESTRANE_TAKEOVER_TIMEOUTS_MS");
        if (text.isEmpty())
            return read;
        const QStringList parts = text.split(QLatin1Char(','));
        std::chrono::milliseconds* fields[] = {&read.checkPoint, &read.startLoxi, &read.actionLoxi};
        for (int i = 0; i < parts.size() && i < 3; ++i) {
            bool ok = false;
            const int value = parts.at(i).trimmed().toInt(&ok);
            if (ok && value > 0)
                *fields[i] = std::chrono::milliseconds(value);
        }
        qInfo().noquote() << "KESTRANE_TAKEOVER_TIMEOUTS_MS set: check_point" << read.checkPoint.count()
                          << "ms, start_loxi" << read.startLoxi.count() << "ms, action_loxi"
                          << read.actionLoxi.count() << "ms";
        return read;
    }();
    return timeouts;
}

TakeoverMessenger::TakeoverMessenger(QSettings& settings, Context context, QObject* parent)
    : QObject(parent), m_settings(settings), m_context(std::move(context))
{
    // Registered under the alias as well as the plain name, so queued signals whose signature
    // spells either name can carry the type.
    qRegisterMetaType<StartRdpData>("AssistantWindow::StartRdpData");
    qRegisterMetaType<StartRdpData>();
}

void TakeoverMessenger::checkDeviceConnection(const QString& token)
{
    emit sendCheckPoint(m_context.deviceJid(token), m_context.timeouts.checkPoint);
}

void TakeoverMessenger::sendStartRemoteSession(const QString& token, const SessionLink& link,
                                               const QString& sessionKey)
{
    const QString jid = m_context.deviceJid(token);
    if (sessionKey.isEmpty())
        qWarning() << "Empty sessionKey";
    // The technician is identified by the configured user name, the OS login name and the
    // lowercased host name.
    const takeover::Technician technician{m_context.morvaUserName(), environmentUser(),
                                          QHostInfo::localHostName().toLower()};
    const LoxiCommandIq iq =
        takeover::startLoxiCommand(jid, takeover::startLoxiBody(m_settings, link, sessionKey, technician));
    qInfo().noquote() << "send start rdp to:" << jid << "id:" << iq.id();
    // The entry is removed only when a start answer with this stanza id is handled in
    // onLoxiResultReceived.
    m_startKeys.insert(iq.id(), sessionKey);
    emit sendLoxiCommand(iq, m_context.timeouts.startLoxi);
}

void TakeoverMessenger::sendApprovalCancel(const QString& token, const QString& sessionKey)
{
    emit sendLoxiCommand(
        takeover::approvalCancelCommand(m_context.deviceJid(token), sessionKey, m_context.morvaUserName()),
        m_context.timeouts.actionLoxi);
}

void TakeoverMessenger::onCheckPointResult(const QString& jid, LoxiCheckResult result, const QJsonObject& json)
{
    emit checkConnectionResult(takeover::deviceTokenOfJid(jid), result, json);
}

void TakeoverMessenger::onLoxiCommandResponse(const LoxiCommandIq& iq)
{
    if (iq.type() == QXmppIq::Error)
        qInfo().noquote() << "catch error:" << iq.error().text();
    // Answers that commandResponseOf cannot read are dropped without a verdict.
    const std::optional<CommandResponse> response = commandResponseOf(iq);
    if (!response)
        return;
    // An error answer without the loxi element names no command: its id tells
    // which start it answers, so that the session still gets its verdict.
    const bool startAnswer = iq.command() == protocol::CMD_START_LOXI ||
                             (iq.command().isEmpty() && m_startKeys.contains(iq.id()));
    // Action answers go to the action handler, and start answers, named or matched by id, go to
    // the start handler; any other command is ignored.
    if (iq.command() == protocol::CMD_ACTION_LOXI)
        onActionResultReceived(response->address, response->body, response->status);
    else if (startAnswer)
        onLoxiResultReceived(iq.id(), response->address, response->body, response->status);
}

void TakeoverMessenger::onLoxiResultReceived(const QString& requestId, const QString& jid, const QJsonObject& data,
                                             LoxiCommandResponseStatus status)
{
    takeover::StartResult result = takeover::startResult({jid, data, status});
    // take also removes the entry; an id that was never recorded gives an empty key.
    const QString requestKey = m_startKeys.take(requestId);
    // An error or a time-out names no session; it belongs to the one that asked.
    if (status != LoxiCommandResult)
        result.data.sessionKey = requestKey;
    // The warning is emitted before the verdict, and only for failed starts.
    if (!result.warning.isEmpty())
        emit sentrelWarning(result.warning);
    emit startLoxiResult(result.data);
}

void TakeoverMessenger::onActionResultReceived(const QString& jid, const QJsonObject& json,
                                               LoxiCommandResponseStatus status)
{
    // Only approval-cancel answers are expected. Their result is read only from a normal answer,
    // so errors and time-outs log an empty result, and the key is logged masked.
    const QString action = json.value(protocol::ACTION).toString().trimmed();
    if (action == protocol::ACTION_APPROVAL_CANCEL) {
        const QString result =
            status == LoxiCommandResult ? json.value(protocol::ACTION_RESULT).toString() : QString();
        qInfo().noquote() << "approval cancel answered by" << jid
                          << "session_key:" << maskedText(json.value(protocol::SESSION_KEY).toString())
                          << "action_result:" << result;
        return;
    }
    qWarning().noquote() << QStringLiteral("Unexpected action type: '%1'").arg(action);
}

void TakeoverMessenger::onLoxiCommand(const LoxiCommandIq& iq)
{
    // Other commands sent by the device are ignored and get no acknowledgement here.
    if (iq.command() != protocol::CMD_LOXI_STATUS)
        return;
    onLoxiStatusReceived(iq, iq.jsonBody());
}

void TakeoverMessenger::onLoxiStatusReceived(const LoxiCommandIq& iq, const QJsonObject& data)
{
    // The record is emitted first, then the device's command is acknowledged with a compact
    // {"result": STATUS_OK} body.
    emit sigLoxiStatus(takeover::statusRecord(iq.from(), data));
    emit sendLoxiCommandResponse(
        iq, QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("result"), protocol::STATUS_OK}})
                                  .toJson(QJsonDocument::Compact)));
}
