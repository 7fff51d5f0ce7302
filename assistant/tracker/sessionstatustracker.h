#pragma once

#include "assistant/tracker/sessionstatusrecord.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <map>
#include <optional>

struct FennSession;
struct StartRdpData;

namespace remote::ipc {
class IpcMessage;
}

// Follows every takeover session through its own status machine, beside the
// session record's state, for telemetry only: accepted changes become audit
// records, the end of a session its one report. It never acts on the session.
// Main thread only.
class SessionStatusTracker final
{
public:
    // Milliseconds since the epoch.
    using Clock = std::function<qint64()>;

    explicit SessionStatusTracker(Clock clock = &QDateTime::currentMSecsSinceEpoch);
    Q_DISABLE_COPY_MOVE(SessionStatusTracker)

    // Asks the session to move to a status (SessionStatus); a change the machine
    // does not allow is refused. Ignored for a session without an id.
    void transition(const FennSession& session, int to, int errorCode);
    // The device's status (CurrentStatus) as the session flow sets it.
    void applyCurrentStatus(const FennSession& session, int status);
    // A device's start answer or status command.
    void applyLoxiStatus(const FennSession& session, const StartRdpData& data);
    // A message from or to the session's viewer.
    void applyViewerMessage(const FennSession& session, const remote::ipc::IpcMessage& message);
    // The session is gone: its report goes out unless it already has, and its record is dropped.
    void finish(const FennSession& session);

    // The record of a session id; null when there is none.
    const SessionStatusRecord* record(const QString& uuid) const;

private:
    // One transition; the session report when it built one.
    std::optional<QJsonObject> change(const FennSession& session, int to, int errorCode);
    // The report as an audit event; logs the Sentrel "disconnected" event.
    QJsonObject makeSessionReport(const FennSession& session, const SessionStatusRecord& record,
                                  int errorCode, qint64 now);

    Clock m_clock;
    std::map<QString, SessionStatusRecord> m_records;
};
