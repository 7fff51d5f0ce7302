/*
 * Sends each incoming command IQ to one handler, chosen by command name and, for settings, by IQ
 * type. Answers go out through the attached client as compact JSON. Host info and settings are
 * answered at once. check_turn goes to LoxiStun, whose result signals carry the IQ back; the
 * answer gets a type member added. log_event is acknowledged at once; collection then runs on the
 * thread pool, and afterwards either the zip is offered by file transfer or a separate error
 * command is sent. Each answer needs a client at that moment; with none attached, it is dropped
 * without notice.
 */
#include "xmpp/host/loxixmpphostcommandreceiverhandler.h"

#include "common/protocol/protocolconstants.h"
#include "common/settings/hostsettings.h"
#include "xmpp/client/trafficlog.h"
#include "xmpp/client/loxixmppcommandextention.h"
#include "xmpp/host/logcollecttask.h"

#include <QDebug>
#include <QFile>
#include <QJsonDocument>
#include <QThreadPool>
#include <QXmppTransferManager.h>

#include <chrono>

namespace {

const QString KEY_LOG_EVENT_ID = QStringLiteral("logEventId");
const QString KEY_RESULT = QStringLiteral("result");
const QString KEY_ARGS = QStringLiteral("args");
const QString KEY_INFO = QStringLiteral("info");
const QString KEY_RET_CODE = QStringLiteral("retCode");
const QString VALUE_OK = QStringLiteral("ok");
const QString VALUE_ERROR = QStringLiteral("error");
const QString VALUE_FILE_OFFER = QStringLiteral("file offfer");

// Error codes of a collection that produced no file.
constexpr int RET_NOT_STARTED_OR_CRASHED = 2;
// Used when the collector reported success but left no file this user owns.
constexpr int RET_NO_FILE = 4;

QString compact(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QString trimmedText(const QJsonObject& object, const QString& key)
{
    return object.value(key).toString().trimmed();
}

} // namespace

LoxiXmppHostCommandReceiverHandler::LoxiXmppHostCommandReceiverHandler()
{
    connect(&m_stun, &LoxiStun::sigAllocateResult, this, &LoxiXmppHostCommandReceiverHandler::onAllocateResult);
    connect(&m_stun, &LoxiStun::sigStunResolveResult, this,
            &LoxiXmppHostCommandReceiverHandler::onStunResolveResult);
}

LoxiXmppHostCommandReceiverHandler::~LoxiXmppHostCommandReceiverHandler() = default;

void LoxiXmppHostCommandReceiverHandler::attachClient(LoxiXmppClientBase* client)
{
    // Only replaces the guarded pointer; nothing is connected here.
    if (m_client != client)
        m_client = client;
}

void LoxiXmppHostCommandReceiverHandler::detachClient()
{
    if (!m_client)
        return;
    // Drops every connection from this handler's signals to the client before the pointer is
    // cleared.
    disconnect(this, nullptr, m_client, nullptr);
    m_client.clear();
}

bool LoxiXmppHostCommandReceiverHandler::handleCommand(const LoxiCommandIq& iq)
{
    const QString command = iq.command();
    // The body goes through loggableStanza, so tokens and passwords in settings or check_turn data
    // do not reach the log.
    qDebug().nospace().noquote() << "LoxiCommand received: " << command << " iq: " << iq.id()
                                 << " data: " << loxixmpp::loggableStanza(iq.body()) << " from: " << iq.from();
    using Slot = void (LoxiXmppHostCommandReceiverHandler::*)(const LoxiCommandIq&, const QJsonObject&);
    // Unknown commands leave slot null, and false lets another command handler take the IQ.
    Slot slot = nullptr;
    // A Get reads the settings; any other IQ type writes them.
    if (command == protocol::CMD_SETTINGS_EVENT)
        slot = iq.type() == QXmppIq::Get ? &LoxiXmppHostCommandReceiverHandler::onGetSettingsCommandReceived
                                         : &LoxiXmppHostCommandReceiverHandler::onSetSettingsCommandReceived;
    else if (command == protocol::CMD_LOG_EVENT)
        slot = &LoxiXmppHostCommandReceiverHandler::onGetHostLogsCommandReceived;
    else if (command == protocol::CMD_HOST_INFO)
        slot = &LoxiXmppHostCommandReceiverHandler::onGetHostInfoCommandReceived;
    else if (command == protocol::CMD_CHECK_TURN)
        slot = &LoxiXmppHostCommandReceiverHandler::onCheckTurnCommandReceived;
    if (!slot)
        return false;
    (this->*slot)(LoxiCommandIq(iq), iq.jsonBody());
    return true;
}

void LoxiXmppHostCommandReceiverHandler::answer(const LoxiCommandIq& iq, const QJsonObject& object)
{
    // m_client becomes null once the client object is deleted, so late answers are simply not
    // sent.
    if (m_client)
        m_client->sendLoxiCommandResponse(iq, compact(object));
}

void LoxiXmppHostCommandReceiverHandler::onGetHostInfoCommandReceived(const LoxiCommandIq& iq, const QJsonObject&)
{
    // Without a client, the info is empty and answer sends nothing; only the log line remains.
    const QJsonObject info = m_client ? m_client->buildHostInfo() : QJsonObject();
    qInfo().noquote() << "onGetHostInfoCommandReceived data:" << compact(info);
    answer(iq, info);
}

void LoxiXmppHostCommandReceiverHandler::onGetSettingsCommandReceived(const LoxiCommandIq& iq, const QJsonObject&)
{
    const QJsonObject settings = QJsonObject::fromVariantMap(readHostSettings());
    qInfo().noquote() << "onGetSettingsCommandReceived data:" << compact(settings);
    answer(iq, settings);
}

void LoxiXmppHostCommandReceiverHandler::onSetSettingsCommandReceived(const LoxiCommandIq& iq,
                                                                      const QJsonObject& json)
{
    // The settings are read back after writing, so the answer shows what was stored rather than
    // what was asked for.
    writeHostSettings(json);
    const QJsonObject settings = QJsonObject::fromVariantMap(readHostSettings());
    qInfo().noquote() << "onSetSettingsCommandReceived data:" << compact(settings);
    answer(iq, settings);
}

void LoxiXmppHostCommandReceiverHandler::onCheckTurnCommandReceived(const LoxiCommandIq& iq, const QJsonObject& data)
{
    const QString ip = trimmedText(data, protocol::IP);
    // A missing or non-numeric port becomes 0.
    const int port = data.value(protocol::PORT).toInt();
    const QString user = trimmedText(data, protocol::USER);
    const QString password = trimmedText(data, protocol::PASSWORD);
    // Only a type equal to the STUN constant resolves. Any other type, including a missing one,
    // runs a TURN allocation.
    if (trimmedText(data, protocol::TYPE) == protocol::STUN)
        m_stun.resolve(ip, port, user, password, iq);
    else
        m_stun.allocate(ip, port, user, password, iq);
}

void LoxiXmppHostCommandReceiverHandler::onStunResolveResult(const QJsonObject& result, const LoxiCommandIq& iq)
{
    QJsonObject typed = result;
    // Overwrites any type in the result, so the asker can tell which test this answer belongs to.
    typed[protocol::TYPE] = protocol::STUN;
    answer(iq, typed);
}

void LoxiXmppHostCommandReceiverHandler::onAllocateResult(const QJsonObject& result, const LoxiCommandIq& iq)
{
    QJsonObject typed = result;
    typed[protocol::TYPE] = protocol::TURN;
    answer(iq, typed);
}

void LoxiXmppHostCommandReceiverHandler::onGetHostLogsCommandReceived(const LoxiCommandIq& iq,
                                                                      const QJsonObject& json)
{
    // Acknowledged before the collection starts. The IQ id serves as the logEventId, so the later
    // file or error notice can be matched to this request.
    answer(iq, QJsonObject{{KEY_RESULT, VALUE_OK}, {KEY_LOG_EVENT_ID, iq.id()}});
    const QJsonValue args = json.value(KEY_ARGS);
    // args is used only when it is a JSON string; anything else becomes empty, and the collector
    // then collects everything.
    auto* task = new LogCollectTask(iq.from(), iq.id(), LOG_COLLECTOR_TASK_NAME, args.isString() ? args.toString() : QString());
    // finished is emitted on a pool thread; queuing runs the slot on this object's thread, where
    // the client is used.
    connect(task, &LogCollectTask::finished, this, &LoxiXmppHostCommandReceiverHandler::onLogCollectTaskFinished,
            Qt::QueuedConnection);
    QThreadPool::globalInstance()->start(task, 0);
}

void LoxiXmppHostCommandReceiverHandler::onLogCollectTaskFinished(const QString& jid, const QString& logEventId,
                                                                  int result, const QString& resultFile)
{
    qInfo().nospace().noquote() << "Log collected for " << jid << " id:" << logEventId << " result: " << result;
    // For example, Collected with no usable file sends 4. Crashed (-1) or NotStarted (-2) sends 2.
    // CollectorMissing (3) or an exit code such as 5 is sent as it is.
    if (result != LogCollectTask::Collected || !LogCollectTask::isOwnRegularFile(resultFile)) {
        sendLogError(jid, logEventId,
                     result == LogCollectTask::Collected ? RET_NO_FILE
                     : result < 0                        ? RET_NOT_STARTED_OR_CRASHED
                                                         : result);
        return;
    }
    QXmppTransferManager* manager = m_client ? m_client->transferManager() : nullptr;
    // The logEventId is passed as the transfer's description, so the receiver can match the file
    // to its request.
    QXmppTransferJob* job = manager ? manager->sendFile(jid, resultFile, logEventId) : nullptr;
    if (!job) {
        // Nobody will ever fetch it: the logs are not left lying in the temporary folder.
        qWarning().noquote() << "The collected logs cannot be sent to" << jid << "; removed" << resultFile;
        QFile::remove(resultFile);
        return;
    }
    // The zip is removed when the transfer finishes, whether it succeeded or not.
    connect(job, &QXmppTransferJob::finished, this, &LoxiXmppHostCommandReceiverHandler::onTransferJobFinished);
}

void LoxiXmppHostCommandReceiverHandler::sendLogError(const QString& jid, const QString& logEventId, int retCode)
{
    LoxiCommandIq notice;
    notice.setType(QXmppIq::Set);
    notice.setTo(jid);
    notice.setCommand(protocol::CMD_LOG_EVENT);
    notice.setJsonBody(QJsonObject{{protocol::TYPE, VALUE_ERROR},
                                   {KEY_INFO, VALUE_FILE_OFFER},
                                   {KEY_LOG_EVENT_ID, logEventId},
                                   {KEY_RET_CODE, retCode}});
    if (m_client)
        m_client->commandExtension()->sendLoxiCommand(notice, std::chrono::milliseconds(0));
}

void LoxiXmppHostCommandReceiverHandler::onTransferJobFinished()
{
    auto* job = qobject_cast<QXmppTransferJob*>(sender());
    if (!job)
        return;
    // For a job that sends a file, this is the zip that was offered. Only a local file that still
    // exists is removed.
    const QUrl url = job->localFileUrl();
    if (url.isLocalFile()) {
        const QString path = url.toLocalFile();
        if (!path.isEmpty() && QFile::exists(path))
            QFile::remove(path);
    }
    // Deferred, because the job is still emitting the signal that called this slot.
    job->deleteLater();
}
