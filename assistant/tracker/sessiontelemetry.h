#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

struct FennSession;
struct SessionLink;
struct SessionStatusRecord;

// The audit records and Sentrel events that describe a takeover session.
namespace sessiontelemetry {

enum AuditAction : int
{
    AuthStatusChanged = 10001,
    ConnectionTypeChanged = 10002,
    SessionStatusChanged = 10003,
    SessionReport = 10004,
};

// An "extraInfo" item.
QJsonObject item(const QString& label, const QJsonValue& raw, const QString& value, int order);

// Marks an audit event as one of the session's: its device, and the session id
// as the last "extraInfo" item. Used for the viewer's events too.
void addSessionFields(const FennSession& session, QJsonObject& event);
QJsonObject makeAuditEvent(const FennSession& session, int actionType, QJsonObject object);
void logAuditEvent(const FennSession& session, int actionType, const QJsonObject& object);

// A duration as a change event shows it: "hh:mm:ss", parts of a second cut off.
QString changeDuration(qint64 ms);
// A duration and a time as the session report shows them, rounded up to whole seconds.
QString reportDuration(qint64 ms);
QString reportTime(qint64 ms);

// The objects of the session-status (10003) and authentication (10001) changes.
QJsonObject sessionStatusChange(const QString& oldText, const QString& newText,
                                std::optional<qint64> duration, std::optional<int> errorCode);
QJsonObject authStatusChange(const QString& oldText, const QString& newText, std::optional<qint64> duration,
                             std::optional<int> errorCode);

// Sentrel events.
QJsonObject connectedEvent(int connectionAttempts);
QJsonObject suspendedEvent(qint64 duration);
QJsonObject disconnectedEvent(const FennSession& session, const SessionStatusRecord& record, int errorCode);

QString disconnectMessage(const FennSession& session, int status, int errorCode);
// The link's STUN servers, then its TURN servers, as URLs joined by "#";
// TURN passwords masked.
QString iceServers(const SessionLink& link);

// The report's "extraInfo" object (before makeAuditEvent); now stands in for
// an authentication that never ended.
QJsonObject reportObject(const FennSession& session, const SessionStatusRecord& record, int errorCode,
                         qint64 now);

} // namespace sessiontelemetry
