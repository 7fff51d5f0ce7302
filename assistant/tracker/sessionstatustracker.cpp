/*
 * Runs each takeover session through a status machine kept per session id, turning accepted
 * changes into audit records and a session's end into one report. The apply methods turn device
 * statuses, start answers and viewer messages into requested statuses, and all of them go through
 * transition, which calls change and logs any report it returns. change updates the record's
 * counters, rewrites some pairs of statuses, asks sessionstatus whether the pair is allowed, logs
 * authentication and session-status audits, and erases the record once it reaches a failure
 * status. finish sends a report that is still owed and drops the record.
 */
#include "assistant/tracker/sessionstatustracker.h"

#include "assistant/sessions/fennsession.h"
#include "assistant/takeover/startrdpdata.h"
#include "assistant/tracker/sessionstatus.h"
#include "assistant/tracker/sessiontelemetry.h"
#include "common/constants/ipcconstants.h"
#include "common/ipc/ipcmessage.h"
#include "common/telemetry/auditlogger.h"
#include "common/telemetry/sentrellogger.h"

#include <QDebug>
#include <QJsonDocument>

using namespace sessionstatus;
using namespace sessiontelemetry;

namespace {

// The viewer's STATUS codes (its connection status).
constexpr int VIEWER_CONNECTING = 3;
constexpr int VIEWER_CONNECTED = 4;
constexpr int VIEWER_DISCONNECTED = 5;
// The error code of a connection ended from the device's side.
constexpr int ABORTED_BY_USER_CODE = 100;
// ABOUT_TO_CLOSE's payload when the technician ended the session.
constexpr int CLOSED_BY_TECHNICIAN = 2;

// Case-insensitive, so "READY" and "ready" select the same status.
bool is(const QString& word, const QString& expected)
{
    return word.compare(expected, Qt::CaseInsensitive) == 0;
}

// The statuses that close a running connection; a change into one of them from connected measures
// how long the connection lasted.
bool leavesConnection(int to)
{
    return to == StatusDisconnected || to == StatusAbortedByUser || to == StatusFinished || to == AuthDenied;
}

} // namespace

SessionStatusTracker::SessionStatusTracker(Clock clock) : m_clock(std::move(clock)) {}

void SessionStatusTracker::transition(const FennSession& session, int to, int errorCode)
{
    // No record is ever made for an empty id on this path.
    if (session.uuid.isEmpty())
        return;
    // The report is logged only after change returns, so the audits of the same change are logged
    // before it.
    if (const std::optional<QJsonObject> report = change(session, to, errorCode))
        telemetry::audit::AuditLogger::instance().log(*report);
}

std::optional<QJsonObject> SessionStatusTracker::change(const FennSession& session, int to, int errorCode)
{
    const qint64 now = m_clock();
    // operator[] makes a default record at Undefined for an unknown id, so a first request is
    // judged from Undefined; std::map keeps this pointer valid across the insertions a nested
    // transition makes, but not across its erase.
    SessionStatusRecord* record = &m_records[session.uuid];
    int from = record->status;
    qDebug().noquote() << QString::asprintf("Transition: %s -> %s; errorCode: %i",
                                            qUtf8Printable(sessionstatus::name(from)),
                                            qUtf8Printable(sessionstatus::name(to)), errorCode);
    auto& sentrel = telemetry::sentrel::SentrelLogger::instance();
    std::optional<QJsonObject> report;

    // Counters first: they count what was asked, whether or not it is allowed.
    bool counted = !(from == StatusDisconnected && to == StatusDisconnected);
    // A repeated disconnect is not counted, so the stored error code stays the first loss's; the
    // lost-again report below falls back on it.
    if (counted) {
        if (to == StatusDisconnected)
            record->errorCode = errorCode;
        // A second connecting in a row is no new attempt: disconnected, connecting, connecting,
        // connected logs 1 attempt.
        if (to == StatusConnecting) {
            if (from == StatusConnecting)
                counted = false;
            else
                ++record->connectionAttempts;
        }
        if (to == StatusConnected) {
            // Logged before the machine judges the change, then the count starts again from 0.
            sentrel.logInfo(connectedEvent(record->connectionAttempts));
            record->connectionAttempts = 0;
        }
        if (to == StatusAbortedByUser)
            record->abortedByUser = true;
    }

    // The remote side ended a running session: the technician's end first.
    if (counted && from == StatusConnected && to == StatusDisconnected && errorCode == ABORTED_BY_USER_CODE) {
        // A running connection lost with code 100 is first run as its own move to aborted-by-user,
        // which may log its report; the disconnect then carries on from that status.
        transition(session, StatusAbortedByUser, errorCode);
        // Looked up again because the nested change erases the record if it reached a failure
        // status.
        const auto found = m_records.find(session.uuid);
        if (found == m_records.end())
            return report;
        record = &found->second;
        from = StatusAbortedByUser;
    }

    // A request for the current status changes nothing, except a second disconnect in a row. That
    // one sends the report still owed: a loss with code 7 followed by a loss with code 0 reports
    // 7. It reaches the machine only while reconnecting, which ends the reconnect.
    if (record->status == to) {
        const bool lostAgain = from == StatusDisconnected && to == StatusDisconnected;
        if (lostAgain && !record->reportSent) {
            const int code = errorCode == 0 && record->errorCode != 0 ? record->errorCode : errorCode;
            // An authentication still open is closed at the loss, so the report's auth duration
            // stops here.
            if (record->authEnd == 0)
                record->authEnd = now;
            report = makeSessionReport(session, *record, code, now);
            record->reportSent = true;
        }
        if (!(lostAgain && record->reconnecting))
            return report;
    }

    // Only the first connection stamps connectedAt; a connection reached straight from
    // authenticating leaves it unset.
    if (to == StatusConnected && record->connectedAt == 0 && from != StatusAuthenticating)
        record->connectedAt = now;

    // Some pairs are rewritten before the machine sees them. Connected then allowed counts as a
    // disconnect. A cancel while connecting, and a failed connect that is no reconnect, count as
    // disconnected to disconnected. A disconnect while waiting for approval counts as a cancel.
    // Any move into authenticating stamps authStart, even one the machine then refuses.
    if (from == StatusConnected && to == AuthAllowed) {
        to = StatusDisconnected;
    } else if (from == StatusConnecting && to == AuthApprovalCanceled) {
        from = StatusDisconnected;
        to = StatusDisconnected;
    } else if (from == StatusConnecting && to == StatusDisconnected && !record->reconnecting) {
        from = StatusDisconnected;
    } else if (from == AuthWaitingForApproval && to == StatusDisconnected) {
        to = AuthApprovalCanceled;
    } else if (to == StatusAuthenticating) {
        record->authStart = now;
    }

    // Disconnected to disconnected ends a reconnect, and so does reaching connected.
    if ((from == StatusDisconnected && to == StatusDisconnected) || to == StatusConnected)
        record->reconnecting = false;
    // A reconnect is marked before its audit: connecting again is no news.
    if (from == StatusDisconnected && to == StatusConnecting)
        record->reconnecting = true;
    // The reconnect's own move to connecting changes the status but writes no session audit.
    const bool suppressed = to == StatusConnecting && record->reconnecting;

    // An empty optional refuses the change: status, texts and audits stay as they were, though the
    // counters above have already moved.
    const std::optional<QString> sessionText = sessionstatus::sessionText(from, to);
    if (sessionText) {
        std::optional<QJsonObject> sessionAudit;
        if (!sessionText->isEmpty() && !suppressed) {
            std::optional<qint64> duration;
            // Measured from the first connection, since reconnects leave connectedAt alone.
            if (from == StatusConnected && leavesConnection(to)) {
                duration = now - record->connectedAt;
                record->disconnectedAt = now;
                sentrel.log(suspendedEvent(*duration));
            }
            std::optional<int> code;
            if (to == Error || to == StatusDisconnected)
                code = errorCode;
            sessionAudit = sessionStatusChange(record->sessionStatusText, *sessionText, duration, code);
            record->sessionStatusText = *sessionText;
        }

        std::optional<QJsonObject> authAudit;
        // Decided by the stored status, not by the rewritten from: only a session in
        // authenticating or waiting for approval gets an authentication audit.
        if (record->status == StatusAuthenticating || record->status == AuthWaitingForApproval) {
            const std::optional<QString> authText = sessionstatus::authText(from, to);
            if (authText && !authText->isEmpty()) {
                std::optional<qint64> duration;
                // Waiting for approval is a step inside the authentication, so it carries no
                // duration and does not close it.
                if (to != AuthWaitingForApproval)
                    duration = now - record->authStart;
                std::optional<int> code;
                if (to == Error)
                    code = errorCode;
                authAudit = authStatusChange(record->authStatusText, *authText, duration, code);
                if (to != AuthWaitingForApproval)
                    record->authEnd = now;
                record->authStatusText = *authText;
            }
        }

        // The authentication audit is logged before the session-status audit of the same change.
        if (authAudit)
            logAuditEvent(session, AuthStatusChanged, *authAudit);
        if (sessionAudit)
            logAuditEvent(session, SessionStatusChanged, *sessionAudit);

        record->status = to;
        // Finished ends the session only on a Fenn link; on other links the report waits for a
        // later end or for finish().
        const bool ends = sessionstatus::isFailure(to) || to == StatusAbortedByUser ||
                          (to == StatusFinished && session.link.isFennLink());
        // reportSent keeps each record to one report.
        if (ends && !record->reportSent) {
            report = makeSessionReport(session, *record, errorCode, now);
            record->reportSent = true;
        }
    }

    // A failure status drops the record, so a later request starts a new one from Undefined.
    if (sessionstatus::isFailure(record->status))
        m_records.erase(session.uuid);
    return report;
}

void SessionStatusTracker::applyCurrentStatus(const FennSession& session, int status)
{
    // Only device statuses 0 and 3 are mapped; any other value is ignored.
    if (status == 0)
        transition(session, Offline, 0);
    else if (status == 3)
        transition(session, StatusStarting, 0);
}

void SessionStatusTracker::applyLoxiStatus(const FennSession& session, const StartRdpData& data)
{
    const QString& word = data.status;
    const QString& reason = data.statusReason;
    const QString byTimeout = QStringLiteral("by_timeout");
    // The word is matched without case but the reason with case; a word matching none of these is
    // ignored.
    if (is(word, QStringLiteral("approving")))
        transition(session, AuthWaitingForApproval, 0);
    else if (is(word, QStringLiteral("ready")))
        transition(session,
                   reason == byTimeout                    ? AuthAllowedByTimeout
                   : reason == QStringLiteral("by_rules") ? AuthAllowedByRules
                                                          : AuthAllowed,
                   0);
    else if (is(word, QStringLiteral("denied")))
        transition(session, reason == byTimeout ? AuthDeniedByTimeout : AuthDenied, 0);
    else if (is(word, QStringLiteral("busy")))
        transition(session, AuthDeviceBusy, 0);
    else if (is(word, QStringLiteral("error")))
        transition(session, Error, 0);
}

void SessionStatusTracker::applyViewerMessage(const FennSession& session,
                                              const remote::ipc::IpcMessage& message)
{
    const QString command = message.command();
    const QString payload = message.data().toString();
    if (is(command, IPC_STATUS)) {
        // A payload that is not a JSON object gives an empty object, whose statusCode reads as 0
        // and falls to default.
        const QJsonObject status = QJsonDocument::fromJson(payload.toUtf8()).object();
        switch (status.value(QStringLiteral("statusCode")).toInt()) {
        case VIEWER_CONNECTING:
            transition(session, StatusConnecting, 0);
            break;
        case VIEWER_CONNECTED:
            transition(session, StatusConnected, 0);
            break;
        case VIEWER_DISCONNECTED: {
            const QJsonValue frames = status.value(QStringLiteral("framesReceived"));
            // Frames are stored before the transition so that a report built by it carries them;
            // with no record yet they are dropped rather than making one.
            const auto found = m_records.find(session.uuid);
            if (!frames.isUndefined() && found != m_records.end())
                found->second.framesReceived = frames.toInt();
            transition(session, StatusDisconnected, status.value(QStringLiteral("errorCode")).toInt());
            break;
        }
        default:
            break;
        }
    } else if (is(command, IPC_APPROVAL_CANCEL)) {
        transition(session, AuthApprovalCanceled, 0);
    } else if (is(command, IPC_FENN_AUTH_SUCCEEDED)) {
        // record() looks up without inserting; a session already connected ignores a repeated
        // success.
        const SessionStatusRecord* known = record(session.uuid);
        if (known && known->status == StatusConnected)
            return;
        // Three separate requests, each judged from the status the one before it left.
        for (const int to : {AuthAllowed, StatusConnecting, StatusConnected})
            transition(session, to, 0);
    } else if (is(command, IPC_FENN_AUTH_FAILED)) {
        transition(session, AuthDenied, 0);
    } else if (is(command, IPC_ABOUT_TO_CLOSE)) {
        // A payload that is not a number reads as 0 and counts as finished.
        transition(session, payload.toInt() == CLOSED_BY_TECHNICIAN ? StatusAbortedByUser : StatusFinished,
                   0);
    }
}

void SessionStatusTracker::finish(const FennSession& session)
{
    const auto found = m_records.find(session.uuid);
    if (found == m_records.end())
        return;
    SessionStatusRecord& record = found->second;
    std::optional<QJsonObject> report;
    // A record at Undefined was made again by a late request after its session had ended.
    if (!record.reportSent && record.status != Undefined) {
        qDebug().noquote() << "Session" << session.uuid << "ends without its report: reporting it now";
        const qint64 now = m_clock();
        // A session still connected ends now, so the report's end and duration are filled.
        if (record.status == StatusConnected)
            record.disconnectedAt = now;
        report = makeSessionReport(session, record, record.errorCode, now);
    }
    // Erased before logging; the report was already built from the record.
    m_records.erase(found);
    if (report)
        telemetry::audit::AuditLogger::instance().log(*report);
}

const SessionStatusRecord* SessionStatusTracker::record(const QString& uuid) const
{
    // Unlike change, an unknown id makes no record.
    const auto found = m_records.find(uuid);
    return found == m_records.end() ? nullptr : &found->second;
}

QJsonObject SessionStatusTracker::makeSessionReport(const FennSession& session,
                                                    const SessionStatusRecord& record, int errorCode,
                                                    qint64 now)
{
    // A session without an id gets an empty object and no Sentrel event.
    if (session.uuid.isEmpty())
        return QJsonObject();
    telemetry::sentrel::SentrelLogger::instance().logInfo(disconnectedEvent(session, record, errorCode));
    return makeAuditEvent(session, SessionReport, reportObject(session, record, errorCode, now));
}
