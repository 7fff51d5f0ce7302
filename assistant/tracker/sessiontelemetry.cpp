/*
 * Builds the JSON of the takeover session's audit records and Sentrel events. An audit event's
 * extraInfo holds items made by item, each with a label, a raw value, a shown value and an order.
 * Change events carry oldValue and newValue under one key, and makeAuditEvent then adds the device
 * fields, the session id item and the action type before logAuditEvent hands the event to the
 * audit logger. reportObject builds the session report from a SessionStatusRecord, with times and
 * durations rounded up to whole seconds, while change events cut parts of a second off.
 */
#include "assistant/tracker/sessiontelemetry.h"

#include "assistant/sessions/fennsession.h"
#include "assistant/tracker/sessionstatus.h"
#include "assistant/tracker/sessionstatusrecord.h"
#include "common/link/iceservers.h"
#include "common/link/sessionlink.h"
#include "common/telemetry/auditlogger.h"

#include <QDateTime>
#include <QStringList>

namespace sessiontelemetry {

namespace {

const QString EXTRA_INFO = QStringLiteral("extraInfo");
constexpr int SESSION_OBJECT_TYPE = 1;
constexpr int ABORTED_BY_USER_CODE = 100;
constexpr int UNKNOWN_ERROR_CODE = 12;

QDateTime utcSeconds(qint64 ms)
{
    // Rounds up to whole seconds: 1001 ms gives 2 s, 1000 ms gives 1 s.
    return QDateTime::fromSecsSinceEpoch((ms + 999) / 1000, Qt::UTC);
}

// The span between two stamps; 0 unless both are set and in order.
qint64 span(qint64 start, qint64 end)
{
    // connectedAt 5000 with disconnectedAt still 0 gives 0, not a negative span.
    return start != 0 && end >= start ? end - start : 0;
}

QJsonObject change(const char* key, const QString& oldText, const QString& newText,
                   const QString& durationKey, const QString& durationLabel, std::optional<qint64> duration,
                   const QString& errorKey, const QString& errorLabel, std::optional<int> errorCode)
{
    // The error item's order follows the duration's: 1 when a duration is present, 0 when not;
    // extraInfo is left out when neither is given.
    QJsonObject object{{QStringLiteral("oldValue"), QJsonObject{{QLatin1String(key), oldText}}},
                       {QStringLiteral("newValue"), QJsonObject{{QLatin1String(key), newText}}}};
    QJsonObject extraInfo;
    if (duration)
        extraInfo.insert(durationKey, item(durationLabel, *duration, changeDuration(*duration), 0));
    if (errorCode)
        extraInfo.insert(errorKey,
                         item(errorLabel, *errorCode, QString::number(*errorCode), extraInfo.size()));
    if (!extraInfo.isEmpty())
        object.insert(EXTRA_INFO, extraInfo);
    return object;
}

} // namespace

QJsonObject item(const QString& label, const QJsonValue& raw, const QString& value, int order)
{
    return QJsonObject{{QStringLiteral("label"), label},
                       {QStringLiteral("raw"), raw},
                       {QStringLiteral("value"), value},
                       {QStringLiteral("order"), order}};
}

void addSessionFields(const FennSession& session, QJsonObject& event)
{
    event.insert(QStringLiteral("objectType"), SESSION_OBJECT_TYPE);
    event.insert(QStringLiteral("objectName"), session.deviceRecordName);
    event.insert(QStringLiteral("objectId"), session.deviceRecordId);
    // Read, extended and written back, since toObject returns a copy. The session id takes the
    // next order: 2 after a duration and an error code.
    QJsonObject extraInfo = event.value(EXTRA_INFO).toObject();
    extraInfo.insert(QStringLiteral("takeoverSessionId"), item(QStringLiteral("Takeover session id"),
                                                               session.uuid, session.uuid, extraInfo.size()));
    event.insert(EXTRA_INFO, extraInfo);
}

QJsonObject makeAuditEvent(const FennSession& session, int actionType, QJsonObject object)
{
    addSessionFields(session, object);
    // Inserted last, so it replaces any action type the object already carried.
    object.insert(QStringLiteral("actionType"), actionType);
    return object;
}

void logAuditEvent(const FennSession& session, int actionType, const QJsonObject& object)
{
    telemetry::audit::AuditLogger::instance().log(makeAuditEvent(session, actionType, object));
}

QString changeDuration(qint64 ms)
{
    // The duration is read as a UTC time of day, so parts of a second drop: 1500 ms shows as
    // 00:00:01.
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(QStringLiteral("hh:mm:ss"));
}

QString reportDuration(qint64 ms)
{
    // Unlike changeDuration, 1500 ms shows as 00:00:02 here.
    return utcSeconds(ms).toString(QStringLiteral("hh:mm:ss"));
}

QString reportTime(qint64 ms)
{
    // UTC on a twelve-hour clock with an AM/PM marker.
    return utcSeconds(ms).toString(QStringLiteral("yyyy/MM/dd hh:mm:ss AP"));
}

QJsonObject sessionStatusChange(const QString& oldText, const QString& newText,
                                std::optional<qint64> duration, std::optional<int> errorCode)
{
    return change("sessionStatus", oldText, newText, QStringLiteral("takeoverSessionDuration"),
                  QStringLiteral("Takeover session duration"), duration,
                  QStringLiteral("disconnectedErrorCode"), QStringLiteral("Disconnected error code"),
                  errorCode);
}

QJsonObject authStatusChange(const QString& oldText, const QString& newText, std::optional<qint64> duration,
                             std::optional<int> errorCode)
{
    return change("authStatus", oldText, newText, QStringLiteral("authDuration"),
                  QStringLiteral("Auth duration"), duration, QStringLiteral("errorCode"),
                  QStringLiteral("Error code"), errorCode);
}

QJsonObject connectedEvent(int connectionAttempts)
{
    // Each co_N value is named by its co_Nlabel.
    return QJsonObject{{QStringLiteral("name"), QStringLiteral("connected")},
                       {QStringLiteral("co_2label"), QStringLiteral("connectionAttempts")},
                       {QStringLiteral("co_2"), connectionAttempts}};
}

QJsonObject suspendedEvent(qint64 duration)
{
    return QJsonObject{
        {QStringLiteral("name"), QStringLiteral("session suspended")},
        {QStringLiteral("message"), QStringLiteral("total duration ") + changeDuration(duration)},
        {QStringLiteral("duration"), duration}};
}

QJsonObject disconnectedEvent(const FennSession& session, const SessionStatusRecord& record, int errorCode)
{
    // The duration is 0 while disconnectedAt is unset or earlier than connectedAt.
    return QJsonObject{
        {QStringLiteral("name"), QStringLiteral("disconnected")},
        {QStringLiteral("message"), disconnectMessage(session, record.status, errorCode)},
        {QStringLiteral("duration"), span(record.connectedAt, record.disconnectedAt)},
        {QStringLiteral("rcvd_pkt"), record.framesReceived},
        {QStringLiteral("direction"), session.connectionType},
        {QStringLiteral("co_1label"), QStringLiteral("errorCode")},
        {QStringLiteral("co_1"), errorCode},
        {QStringLiteral("co_3label"), QStringLiteral("iceServers")},
        {QStringLiteral("co_3"), iceServers(session.link)},
    };
}

QString disconnectMessage(const FennSession& session, int status, int errorCode)
{
    QString reason;
    // A Qel link shows the code's own short reason. On other links any nonzero code shows the
    // unknown-error reason, and only code 0 lets aborted-by-user or finished show.
    if (session.link.isQelLink())
        reason = sessionstatus::shortDisconnectReason(errorCode);
    else if (errorCode != 0)
        reason = sessionstatus::shortDisconnectReason(UNKNOWN_ERROR_CODE);
    else if (status == sessionstatus::StatusAbortedByUser)
        reason = sessionstatus::shortDisconnectReason(ABORTED_BY_USER_CODE);
    else
        return QStringLiteral("Disconnected (finished)");
    return QStringLiteral("Disconnected (%1)").arg(reason);
}

QString iceServers(const SessionLink& link)
{
    // An invalid link reports no servers at all.
    if (!link.valid)
        return QString();
    // A TURN password is a credential: the collector learns only its length.
    return (maskedIceServers(IceServerStun, link.turnParams) + maskedIceServers(IceServerTurn, link.turnParams))
        .join(QLatin1Char('#'));
}

QJsonObject reportObject(const FennSession& session, const SessionStatusRecord& record, int errorCode,
                         qint64 now)
{
    const auto time = [](qint64 ms) {
        // Unset stamps show as empty text instead of the epoch.
        return ms == 0 ? QString() : reportTime(ms);
    };
    const qint64 sessionDuration = span(record.connectedAt, record.disconnectedAt);
    // A session may end while its authentication still runs: it ran until now.
    const qint64 authDuration = span(record.authStart, record.authEnd != 0 ? record.authEnd : now);

    // The items take orders 0 to 7; the reason text, when present, takes 8.
    QJsonObject extraInfo{
        {QStringLiteral("takeoverSessionAuthentication"),
         item(QStringLiteral("Takeover session authentication"), record.authStatusText, record.authStatusText,
              0)},
        {QStringLiteral("takeoverSessionConnectionType"),
         item(QStringLiteral("Takeover session connection type"), session.connectionType,
              session.connectionType, 1)},
        {QStringLiteral("takeoverSessionStatus"),
         item(QStringLiteral("Takeover session status"), record.sessionStatusText, record.sessionStatusText,
              2)},
        {QStringLiteral("takeoverSessionStart"),
         item(QStringLiteral("Takeover session start"), record.connectedAt, time(record.connectedAt), 3)},
        {QStringLiteral("takeoverSessionEnd"),
         item(QStringLiteral("Takeover session end"), record.disconnectedAt, time(record.disconnectedAt), 4)},
        {QStringLiteral("takeoverSessionDuration"),
         item(QStringLiteral("Takeover session duration"), sessionDuration, reportDuration(sessionDuration),
              5)},
        {QStringLiteral("authDuration"),
         item(QStringLiteral("Auth duration"), authDuration, reportDuration(authDuration), 6)},
        {QStringLiteral("disconnectionReason"),
         item(QStringLiteral("Disconnection reason"), errorCode, QString::number(errorCode), 7)},
    };
    if (errorCode != 0) {
        // Code 100 without the user's own abort reads as ended by staff; with abortedByUser set it
        // takes the code's long reason.
        const QString text = errorCode == ABORTED_BY_USER_CODE && !record.abortedByUser
                                 ? QStringLiteral("Connection is ended by staff")
                                 : sessionstatus::longDisconnectReason(errorCode);
        extraInfo.insert(QStringLiteral("disconnectionReasonText"),
                         item(QStringLiteral("Disconnection reason text"), text, text, 8));
    }
    return QJsonObject{{EXTRA_INFO, extraInfo}};
}

} // namespace sessiontelemetry
