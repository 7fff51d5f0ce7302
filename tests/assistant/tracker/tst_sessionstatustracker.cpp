/*
 * Drives SessionStatusTracker the way the session flow does, through transition requests and the
 * applyCurrentStatus, applyLoxiStatus and applyViewerMessage entry points. It checks the audit
 * records, Sentrel events and 'Transition:' log lines that result. The tracker reads time from
 * m_now, which walk advances by 1000 ms before each request, so every duration in the records is
 * an exact number of milliseconds. walkTo lists the allowed statuses leading to a target, and
 * Emitted spies on both loggers only from its construction. init gives every test function and
 * data row a fresh tracker and clock.
 */
#include "assistant/sessions/fennsession.h"
#include "assistant/takeover/startrdpdata.h"
#include "assistant/tracker/sessionstatus.h"
#include "assistant/tracker/sessionstatustracker.h"
#include "common/ipc/ipcmessage.h"
#include "common/telemetry/auditlogger.h"
#include "common/telemetry/sentrellogger.h"
#include "tests/support/logcapture.h"
#include "tests/support/telemetryevents.h"
#include "tests/support/testmain.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>

#include <algorithm>
#include <memory>

using namespace sessionstatus;

namespace {

// Every session built here shares this id, so record(UUID) finds the record of whichever session a
// test walked.
const QString UUID = QStringLiteral("0123456789ABCDEF0123456789ABCDEF");
// 2023/11/14 22:13:20 UTC.
constexpr qint64 START_MS = 1700000000000;

// A takeover link of a listed device, with one STUN and one TURN server; the
// TURN user name is one an address parser would end at its "?".
QString linkText(const QString& scheme)
{
    // The TURN list is percent-encoded inside params, and all of params is base64-encoded. The
    // report test expects the 'an?n' user name back whole, with only the two-character password
    // masked.
    const QByteArray params =
        "token=dev17&version=1.0&turnParams=" +
        QByteArray("stun:127.0.0.1:3478,turn:127.0.0.1:3479+[an?n|pw]").toPercentEncoding() + "&os_type=3";
    return scheme + QStringLiteral("://dev17.ann@relay.example.test/?params=") +
           QString::fromLatin1(params.toBase64());
}

// The record name and id come back as objectName and objectId of session-status records, and
// connectionType as the report's connection type and the Sentrel direction.
FennSession sessionFor(const QString& scheme)
{
    FennSession session(linkText(scheme));
    session.uuid = UUID;
    session.deviceRecordName = QStringLiteral("ws-017");
    session.deviceRecordId = 17;
    session.connectionType = QStringLiteral("relay");
    return session;
}

// The statuses a session is asked to take, in order, to stand at a status.
QList<int> walkTo(int status)
{
    // Every walk beyond Offline goes through starting and authenticating first.
    const QList<int> authenticating{Offline, StatusStarting, StatusAuthenticating};
    switch (status) {
    case Undefined:
        return {};
    case Offline:
        return {Offline};
    case StatusStarting:
        return {Offline, StatusStarting};
    case StatusAuthenticating:
        return authenticating;
    case AuthWaitingForApproval:
        return authenticating + QList<int>{AuthWaitingForApproval};
    case AuthAllowed:
        return authenticating + QList<int>{AuthAllowed};
    // Allowed by rules or by timeout is reached only through waiting for approval; straight from
    // authenticating it is refused, as the '11 -> 4 refused' row shows.
    case AuthAllowedByRules:
    case AuthAllowedByTimeout:
        return authenticating + QList<int>{AuthWaitingForApproval, status};
    case StatusConnecting:
        // Connecting is reached through AuthAllowed: six requests in all to stand at connecting.
        return walkTo(AuthAllowed) + QList<int>{StatusConnecting};
    case StatusConnected:
        return walkTo(StatusConnecting) + QList<int>{StatusConnected};
    // Each end state is reached from a connected session, seven requests in all.
    case StatusDisconnected:
    case StatusAbortedByUser:
    case StatusFinished:
        return walkTo(StatusConnected) + QList<int>{status};
    // A status without a case, such as Error or AuthDenied, gives an empty walk, the same as
    // Undefined.
    default:
        return {};
    }
}

// Keys of an "extraInfo" object in the order its items give.
QStringList itemKeys(const QJsonObject& event)
{
    // QJsonObject keeps its keys in alphabetical order, so the items' order fields are the only
    // way to recover the intended order; an item without one counts as order 0.
    const QJsonObject extraInfo = event.value(QStringLiteral("extraInfo")).toObject();
    QStringList keys = extraInfo.keys();
    std::sort(keys.begin(), keys.end(), [&](const QString& a, const QString& b) {
        return extraInfo.value(a).toObject().value(QStringLiteral("order")).toInt() <
               extraInfo.value(b).toObject().value(QStringLiteral("order")).toInt();
    });
    return keys;
}

// A missing item gives an empty object, whose values then read as undefined.
QJsonObject itemOf(const QJsonObject& event, const QString& key)
{
    return event.value(QStringLiteral("extraInfo")).toObject().value(key).toObject();
}

// What the loggers emit while it lives.
struct Emitted
{
    // Both spies start with construction, so events emitted earlier are not seen; tests therefore
    // create an Emitted after walking a session into place.
    Emitted()
        : audit(&telemetry::audit::AuditLogger::instance(), &telemetry::internal::LogProvider::sendEvent),
          sentrel(&telemetry::sentrel::SentrelLogger::instance(),
                  &telemetry::internal::LogProvider::sendEvent)
    {}

    // The second sendEvent argument is the event's JSON; events are picked out by their
    // actionType.
    QList<QJsonObject> auditOf(int actionType) const
    {
        QList<QJsonObject> found;
        for (const QList<QVariant>& arguments : audit) {
            const QJsonObject event = arguments.at(1).toJsonObject();
            if (event.value(QStringLiteral("actionType")).toInt() == actionType)
                found.append(event);
        }
        return found;
    }
    // Delegates to the test support's filter for Sentrel events of one name.
    QList<QJsonObject> sentrelNamed(const QString& name) const
    {
        return testsupport::sentrelEvents(sentrel, name);
    }
    void clear()
    {
        audit.clear();
        sentrel.clear();
    }

    QSignalSpy audit;
    QSignalSpy sentrel;
};

// Reads one text from newValue; a missing key gives an empty string.
QString newText(const QJsonObject& event, const char* key)
{
    return event.value(QStringLiteral("newValue")).toObject().value(QLatin1String(key)).toString();
}

} // namespace

// The session status machine, fed as the session flow feeds it, judged by
// what reaches the audit and Sentrel loggers.
class TestSessionStatusTracker final : public QObject
{
    Q_OBJECT

private:
    // The tracker's clock; init resets it to START_MS before each test and row.
    qint64 m_now = START_MS;
    std::unique_ptr<SessionStatusTracker> m_tracker;

    // Each request lands 1000 ms after the one before and carries error code 0; refused requests
    // move the clock too.
    void walk(const FennSession& session, const QList<int>& statuses)
    {
        for (const int status : statuses) {
            m_now += 1000;
            m_tracker->transition(session, status, 0);
        }
    }
    // -1 stands for no record, which the changes rows use for a record removed after its report.
    int statusOf(const FennSession& session) const
    {
        const SessionStatusRecord* record = m_tracker->record(session.uuid);
        return record ? record->status : -1;
    }
    // The report of a session that ends ms after its authentication began.
    QJsonObject endWhileAuthenticating(const QString& scheme, int to, int code, qint64 ms,
                                       const Emitted& emitted)
    {
        // After the three steps of the walk, authentication begins at START_MS + 3000.
        const FennSession session = sessionFor(scheme);
        walk(session, walkTo(StatusAuthenticating));
        // ms is added without the usual 1000 ms step, so the end request comes exactly ms after
        // authentication began; with ms = 7000 the authentication lasts 7000 ms.
        m_now += ms;
        m_tracker->transition(session, to, code);
        // value(0) gives an empty object when no report was emitted, so later item reads fail as
        // mismatches, not as crashes.
        return emitted.auditOf(10004).value(0);
    }
    // Keeps only the tracker's 'Transition: ' lines, in the order they were logged.
    static QStringList transitionLines(const testsupport::LogCapture& log)
    {
        QStringList lines;
        for (const auto& line : log.lines()) {
            if (line.text.startsWith(QStringLiteral("Transition: ")))
                lines.append(line.text);
        }
        return lines;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Both logger singletons are enabled once for the whole test object, since every check
        // reads what they emit through sendEvent.
        for (telemetry::internal::LoggerInterface* logger :
             std::initializer_list<telemetry::internal::LoggerInterface*>{
                 &telemetry::audit::AuditLogger::instance(), &telemetry::sentrel::SentrelLogger::instance()})
            logger->applyOptions({{QStringLiteral("enabled"), true}});
    }

    void init()
    {
        m_now = START_MS;
        // The tracker reads the test's clock, so time moves only where a test advances m_now.
        m_tracker = std::make_unique<SessionStatusTracker>([this] { return m_now; });
    }

    // Every allowed change, and the authentication changes among them: which
    // records each writes, with which items, and where the session stands after.
    void changes_data()
    {
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<QList<int>>("before");
        QTest::addColumn<int>("to");
        QTest::addColumn<QString>("sessionText"); // empty: no session-status record
        QTest::addColumn<QStringList>("sessionItems");
        QTest::addColumn<QString>("authText"); // empty: no authentication record
        QTest::addColumn<QStringList>("authItems");
        QTest::addColumn<bool>("reported");
        QTest::addColumn<int>("after"); // -1: the record is gone

        // In these rows the fenn scheme marks the older viewer's sessions, and qel the others.
        const QString qel = QStringLiteral("qel");
        const QString fenn = QStringLiteral("fenn");
        // Expected item keys, listed in the order their order fields give; the session id item
        // comes last in every list.
        const QStringList id{QStringLiteral("takeoverSessionId")};
        const QStringList withError{QStringLiteral("disconnectedErrorCode"), id.first()};
        const QStringList withDuration{QStringLiteral("takeoverSessionDuration"), id.first()};
        const QStringList withBoth{QStringLiteral("takeoverSessionDuration"),
                                   QStringLiteral("disconnectedErrorCode"), id.first()};
        const QStringList authTimed{QStringLiteral("authDuration"), id.first()};
        const QStringList authFailed{QStringLiteral("authDuration"), QStringLiteral("errorCode"), id.first()};

        // One allowed, rewritten or refused change: the status the session stands at, the request,
        // the records expected and the status afterwards.
        struct Row
        {
            const char* tag;
            int from;
            int to;
            QString sessionText;
            QStringList sessionItems;
            QString authText;
            QStringList authItems;
            bool reported;
            int after;
        };
        // clang-format off
        const QList<Row> rows{
            {"0 -> 1", Undefined, Offline, "", {}, "", {}, false, Offline},
            {"1 -> 10", Offline, StatusStarting, "Starting", id, "", {}, false, StatusStarting},
            {"10 -> 11", StatusStarting, StatusAuthenticating, "Authenticating", id, "", {}, false, StatusAuthenticating},
            {"10 -> 18", StatusStarting, Error, "Error", withError, "", {}, true, -1},
            {"11 -> 18", StatusAuthenticating, Error, "Error", withError, "Error", authFailed, true, -1},
            {"11 -> 9", StatusAuthenticating, AuthDeviceBusy, "Error", id, "Device Busy", authTimed, true, -1},
            {"11 -> 7", StatusAuthenticating, AuthDenied, "Denied", id, "Denied By Rules", authTimed, true, -1},
            {"11 -> 3", StatusAuthenticating, AuthAllowed, "Authenticated", id, "Allowed By Rules", authTimed, false, AuthAllowed},
            {"11 -> 17", StatusAuthenticating, StatusFinished, "Finished", id, "", {}, false, StatusFinished},
            {"11 -> 2", StatusAuthenticating, AuthWaitingForApproval, "", {}, "Waiting approval", id, false, AuthWaitingForApproval},
            {"2 -> 3", AuthWaitingForApproval, AuthAllowed, "Authenticated", id, "Allowed By User", authTimed, false, AuthAllowed},
            {"2 -> 4", AuthWaitingForApproval, AuthAllowedByRules, "Authenticated", id, "Allowed By Rules", authTimed, false, AuthAllowedByRules},
            {"2 -> 5", AuthWaitingForApproval, AuthAllowedByTimeout, "Authenticated", id, "Allowed By Timeout", authTimed, false, AuthAllowedByTimeout},
            {"2 -> 6", AuthWaitingForApproval, AuthApprovalCanceled, "Denied", id, "Approval Canceled", authTimed, true, -1},
            {"2 -> 7", AuthWaitingForApproval, AuthDenied, "Denied", id, "Denied By User", authTimed, true, -1},
            {"2 -> 8", AuthWaitingForApproval, AuthDeniedByTimeout, "Denied", id, "Denied By Timeout", authTimed, true, -1},
            {"2 -> 9", AuthWaitingForApproval, AuthDeviceBusy, "Error", id, "Device Busy", authTimed, true, -1},
            {"2 -> 18", AuthWaitingForApproval, Error, "Error", withError, "Error", authFailed, true, -1},
            {"3 -> 13", AuthAllowed, StatusConnecting, "Connecting", id, "", {}, false, StatusConnecting},
            {"4 -> 13", AuthAllowedByRules, StatusConnecting, "Connecting", id, "", {}, false, StatusConnecting},
            {"5 -> 13", AuthAllowedByTimeout, StatusConnecting, "Connecting", id, "", {}, false, StatusConnecting},
            {"13 -> 14", StatusConnecting, StatusConnected, "Connected", id, "", {}, false, StatusConnected},
            {"13 -> 18", StatusConnecting, Error, "Error", withError, "", {}, true, -1},
            {"13 -> 17", StatusConnecting, StatusFinished, "Finished", id, "", {}, false, StatusFinished},
            {"14 -> 16", StatusConnected, StatusAbortedByUser, "Aborted By User", withDuration, "", {}, true, StatusAbortedByUser},
            {"14 -> 15", StatusConnected, StatusDisconnected, "Disconnected", withBoth, "", {}, false, StatusDisconnected},
            {"14 -> 17", StatusConnected, StatusFinished, "Finished", withDuration, "", {}, false, StatusFinished},
            {"14 -> 7", StatusConnected, AuthDenied, "Denied", withDuration, "", {}, true, -1},
            {"16 -> 15", StatusAbortedByUser, StatusDisconnected, "", {}, "", {}, false, StatusDisconnected},
            {"17 -> 15", StatusFinished, StatusDisconnected, "", {}, "", {}, false, StatusDisconnected},
            {"15 -> 13, a reconnect", StatusDisconnected, StatusConnecting, "", {}, "", {}, false, StatusConnecting},
            // A further loss reports a session once; it records nothing else.
            {"15 -> 15", StatusDisconnected, StatusDisconnected, "", {}, "", {}, true, StatusDisconnected},
            // Rewritten pairs.
            {"14 -> 3 counts as a loss", StatusConnected, AuthAllowed, "Disconnected", withBoth, "", {}, false, StatusDisconnected},
            {"13 -> 6 counts as 15 -> 15", StatusConnecting, AuthApprovalCanceled, "Disconnected", withError, "", {}, false, StatusDisconnected},
            {"13 -> 15 counts as 15 -> 15", StatusConnecting, StatusDisconnected, "Disconnected", withError, "", {}, false, StatusDisconnected},
            {"2 -> 15 counts as 2 -> 6", AuthWaitingForApproval, StatusDisconnected, "Denied", id, "Approval Canceled", authTimed, true, -1},
            // Refused: the record keeps its status and nothing is written.
            {"0 -> 10 refused", Undefined, StatusStarting, "", {}, "", {}, false, Undefined},
            {"1 -> 11 refused", Offline, StatusAuthenticating, "", {}, "", {}, false, Offline},
            {"11 -> 4 refused", StatusAuthenticating, AuthAllowedByRules, "", {}, "", {}, false, StatusAuthenticating},
            {"11 -> 14 refused", StatusAuthenticating, StatusConnected, "", {}, "", {}, false, StatusAuthenticating},
            {"14 -> 18 refused", StatusConnected, Error, "", {}, "", {}, false, StatusConnected},
            {"16 -> 17 refused", StatusAbortedByUser, StatusFinished, "", {}, "", {}, false, StatusAbortedByUser},
        };
        // clang-format on
        for (const Row& row : rows) {
            // Each row starts from the walk to its from status; changes then makes the request
            // itself.
            QTest::addRow("%s", row.tag)
                << qel << walkTo(row.from) << row.to << row.sessionText << row.sessionItems << row.authText
                << row.authItems << row.reported << row.after;
        }
        // Only the older viewer's sessions are reported when they finish.
        QTest::addRow("older viewer: 11 -> 17")
            << fenn << walkTo(StatusAuthenticating) << int(StatusFinished) << "Finished" << id << ""
            << QStringList() << true << int(StatusFinished);
        QTest::addRow("older viewer: 13 -> 17")
            << fenn << walkTo(StatusConnecting) << int(StatusFinished) << "Finished" << id << ""
            << QStringList() << true << int(StatusFinished);
        // From connected, the finished record also carries the session's duration.
        QTest::addRow("older viewer: 14 -> 17")
            << fenn << walkTo(StatusConnected) << int(StatusFinished) << "Finished" << withDuration << ""
            << QStringList() << true << int(StatusFinished);
        // The 13 -> 15 of the table holds only while a lost connection is connected again.
        QTest::addRow("13 -> 15 while reconnecting")
            << qel << walkTo(StatusDisconnected) + QList<int>{StatusConnecting} << int(StatusDisconnected)
            << "" << QStringList() << "" << QStringList() << false << int(StatusDisconnected);
    }

    // Walks to the row's start, then makes one request a second later. It checks each record's old
    // and new text, its item keys in order, the report and Sentrel counts, and the status
    // afterwards.
    void changes()
    {
        QFETCH(QString, scheme);
        QFETCH(QList<int>, before);
        QFETCH(int, to);
        QFETCH(QString, sessionText);
        QFETCH(QStringList, sessionItems);
        QFETCH(QString, authText);
        QFETCH(QStringList, authItems);
        QFETCH(bool, reported);
        QFETCH(int, after);

        const FennSession session = sessionFor(scheme);
        walk(session, before);
        // Old texts are taken before the request, because the request may remove the record; with
        // no record both are empty.
        const SessionStatusRecord* record = m_tracker->record(UUID);
        const QString oldSessionText = record ? record->sessionStatusText : QString();
        const QString oldAuthText = record ? record->authStatusText : QString();
        // Created after the walk, so only the row's own request is counted.
        Emitted emitted;
        m_now += 1000;
        m_tracker->transition(session, to, 0);

        // Records with actionType 10003 carry sessionStatus changes, 10001 carries authStatus
        // changes, and 10004 is the session's end report.
        const QList<QJsonObject> sessionEvents = emitted.auditOf(10003);
        QCOMPARE(sessionEvents.size(), sessionText.isEmpty() ? 0 : 1);
        if (!sessionText.isEmpty()) {
            const QJsonObject event = sessionEvents.first();
            QCOMPARE(event.value(QStringLiteral("oldValue")).toObject(),
                     QJsonObject({{QStringLiteral("sessionStatus"), oldSessionText}}));
            QCOMPARE(newText(event, "sessionStatus"), sessionText);
            QCOMPARE(itemKeys(event), sessionItems);
            // objectType 1, with the device record's name and id set in sessionFor.
            QCOMPARE(event.value(QStringLiteral("objectType")).toInt(), 1);
            QCOMPARE(event.value(QStringLiteral("objectName")).toString(), QStringLiteral("ws-017"));
            QCOMPARE(event.value(QStringLiteral("objectId")).toInt(), 17);
            QCOMPARE(
                itemOf(event, QStringLiteral("takeoverSessionId")).value(QStringLiteral("raw")).toString(),
                UUID);
        }
        const QList<QJsonObject> authEvents = emitted.auditOf(10001);
        QCOMPARE(authEvents.size(), authText.isEmpty() ? 0 : 1);
        if (!authText.isEmpty()) {
            QCOMPARE(authEvents.first().value(QStringLiteral("oldValue")).toObject(),
                     QJsonObject({{QStringLiteral("authStatus"), oldAuthText}}));
            QCOMPARE(newText(authEvents.first(), "authStatus"), authText);
            QCOMPARE(itemKeys(authEvents.first()), authItems);
        }
        // The authentication record comes before the session's.
        if (!authText.isEmpty() && !sessionText.isEmpty())
            QCOMPARE(emitted.audit.at(0).at(1).toJsonObject().value(QStringLiteral("actionType")).toInt(),
                     10001);
        // The end report and the Sentrel 'disconnected' event always come together in these rows.
        QCOMPARE(emitted.auditOf(10004).size(), reported ? 1 : 0);
        QCOMPARE(emitted.sentrelNamed(QStringLiteral("disconnected")).size(), reported ? 1 : 0);
        // -1 means the record was removed after its report.
        QCOMPARE(statusOf(session), after);
    }

    // Each entry point asks for the statuses its input stands for; the log
    // shows every request, allowed or not.
    void requests_data()
    {
        QTest::addColumn<QList<int>>("before");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QStringList>("lines");

        const QList<int> none;
        // Builds an expected log line: line("StatusConnected", "StatusDisconnected", 7) gives
        // 'Transition: StatusConnected -> StatusDisconnected; errorCode: 7'.
        const auto line = [](const char* from, const char* to, int code = 0) {
            return QStringLiteral("Transition: %1 -> %2; errorCode: %3")
                .arg(QLatin1String(from), QLatin1String(to))
                .arg(code);
        };
        // From a session with no record, applyCurrentStatus turns a device status of 0 into an
        // Offline request and 3 into a StatusStarting request.
        QTest::addRow("device offline") << none << "current"
                                        << "0"
                                        << "" << QStringList{line("Undefined", "Offline")};
        QTest::addRow("device connecting") << none << "current"
                                           << "3"
                                           << "" << QStringList{line("Undefined", "StatusStarting")};
        // The other device statuses listed ask for nothing.
        for (const char* status : {"1", "2", "4", "5"})
            QTest::addRow("device status %s", status) << none << "current" << status << "" << QStringList();

        const QList<int> authenticating = walkTo(StatusAuthenticating);
        const QStringList deniedFromAuth{line("StatusAuthenticating", "AuthDenied")};
        struct DeviceAnswer
        {
            const char* tag;
            const char* word;
            const char* reason;
            const char* to; // nullptr: no request
        };
        // The status word matches in any case, so READY and Denied both work, but the reason must
        // match exactly: BY_TIMEOUT falls back to plain AuthAllowed. ok, restart, start and an
        // empty word ask for nothing.
        const DeviceAnswer answers[] = {
            {"approving", "approving", "", "AuthWaitingForApproval"},
            {"ready", "ready", "", "AuthAllowed"},
            {"READY", "READY", "", "AuthAllowed"},
            {"ready by rules", "ready", "by_rules", "AuthAllowedByRules"},
            {"ready by timeout", "ready", "by_timeout", "AuthAllowedByTimeout"},
            {"ready, reason in capitals", "ready", "BY_TIMEOUT", "AuthAllowed"},
            {"denied", "denied", "", "AuthDenied"},
            {"denied by timeout", "Denied", "by_timeout", "AuthDeniedByTimeout"},
            {"busy", "busy", "", "AuthDeviceBusy"},
            {"error", "error", "", "Error"},
            {"ok", "ok", "", nullptr},
            {"restart", "restart", "", nullptr},
            {"start", "start", "", nullptr},
            {"no word", "", "", nullptr},
        };
        // Every device answer is applied to an authenticating session.
        for (const DeviceAnswer& answer : answers) {
            QTest::addRow("device: %s", answer.tag)
                << authenticating << "loxi" << answer.word << answer.reason
                << (answer.to ? QStringList{line("StatusAuthenticating", answer.to)} : QStringList());
        }

        const QList<int> connecting = walkTo(StatusConnecting);
        const QList<int> connected = walkTo(StatusConnected);
        // Viewer STATUS payloads are JSON with a statusCode: 3 asks for connecting, 4 for
        // connected, and 5 for disconnected, with the payload's errorCode as the request's code.
        // Layout whitespace does not matter.
        QTest::addRow("viewer connecting")
            << walkTo(AuthAllowed) << "viewer"
            << "STATUS"
            << R"({"statusCode": 3})" << QStringList{line("AuthAllowed", "StatusConnecting")};
        QTest::addRow("viewer connected")
            << connecting << "viewer"
            << "STATUS"
            << "{\n    \"statusCode\": 4\n}" << QStringList{line("StatusConnecting", "StatusConnected")};
        QTest::addRow("viewer disconnected") << connected << "viewer"
                                             << "STATUS"
                                             << R"({"statusCode": 5, "errorCode": 7, "framesReceived": 90})"
                                             << QStringList{line("StatusConnected", "StatusDisconnected", 7)};
        // Other codes and unparsable payloads ask for nothing.
        QTest::addRow("other viewer status") << connected << "viewer"
                                             << "STATUS"
                                             << R"({"statusCode": 1})" << QStringList();
        QTest::addRow("unreadable viewer status") << connected << "viewer"
                                                  << "STATUS"
                                                  << "{\"statusCode\": 4" << QStringList();
        QTest::addRow("approval cancelled")
            << walkTo(AuthWaitingForApproval) << "viewer"
            << "APPROVAL_CANCEL"
            << "" << QStringList{line("AuthWaitingForApproval", "AuthApprovalCanceled")};
        // The older viewer's sign-in asks for three steps at once, from authenticating through to
        // connected.
        QTest::addRow("older viewer signed in") << authenticating << "viewer"
                                                << "FENN_AUTH_SUCCEEDED"
                                                << ""
                                                << QStringList{line("StatusAuthenticating", "AuthAllowed"),
                                                               line("AuthAllowed", "StatusConnecting"),
                                                               line("StatusConnecting", "StatusConnected")};
        // From connected, the same message leaves no Transition line at all, so nothing is even
        // requested.
        QTest::addRow("older viewer signed in again") << connected << "viewer"
                                                      << "FENN_AUTH_SUCCEEDED"
                                                      << "" << QStringList();
        QTest::addRow("older viewer sign-in failed") << authenticating << "viewer"
                                                     << "FENN_AUTH_FAILED"
                                                     << "" << deniedFromAuth;
        // ABOUT_TO_CLOSE with payload 2 asks for aborted by user, and the word matches in any
        // case.
        QTest::addRow("closed by the technician")
            << connected << "viewer"
            << "ABOUT_TO_CLOSE"
            << "2" << QStringList{line("StatusConnected", "StatusAbortedByUser")};
        QTest::addRow("closed, word in lower case")
            << connected << "viewer"
            << "about_to_close"
            << "2" << QStringList{line("StatusConnected", "StatusAbortedByUser")};
        // Any other payload, readable or not, asks for finished.
        QTest::addRow("closed otherwise") << connected << "viewer"
                                          << "ABOUT_TO_CLOSE"
                                          << "0" << QStringList{line("StatusConnected", "StatusFinished")};
        QTest::addRow("closed, unreadable payload")
            << connected << "viewer"
            << "ABOUT_TO_CLOSE"
            << "x" << QStringList{line("StatusConnected", "StatusFinished")};
        // These viewer messages ask for nothing.
        for (const char* word : {"CONNECT", "RECONNECT", "APPROVAL_DENY", "SHOW", "LOG_AUDIT"})
            QTest::addRow("message %s", word) << connected << "viewer" << word << "" << QStringList();
    }

    // Dispatches one input to the entry point the row names, then compares the full list of
    // Transition lines.
    void requests()
    {
        QFETCH(QList<int>, before);
        QFETCH(QString, kind);
        QFETCH(QString, word);
        QFETCH(QString, detail);
        QFETCH(QStringList, lines);

        const FennSession session = sessionFor(QStringLiteral("qel"));
        walk(session, before);
        // The capture starts after the walk, so only the entry point's own requests are compared.
        testsupport::LogCapture log;
        if (kind == QLatin1String("current")) {
            m_tracker->applyCurrentStatus(session, word.toInt());
        } else if (kind == QLatin1String("loxi")) {
            // Only the status word and reason come from the row; the token is fixed.
            StartRdpData data;
            data.deviceToken = QStringLiteral("dev17");
            data.status = word;
            data.statusReason = detail;
            m_tracker->applyLoxiStatus(session, data);
        } else {
            m_tracker->applyViewerMessage(session, remote::ipc::IpcMessage(word, detail));
        }
        QCOMPARE(transitionLines(log), lines);
    }

    // The viewer's frame count is kept only for a session the machine knows.
    void framesReceived()
    {
        const FennSession session = sessionFor(QStringLiteral("qel"));
        const remote::ipc::IpcMessage lost(QStringLiteral("STATUS"),
                                           QStringLiteral(R"({"statusCode": 5, "framesReceived": 90})"));
        // A disconnected STATUS before any walk: the record exists afterwards, but its frame count
        // stays 0.
        m_tracker->applyViewerMessage(session, lost);
        QCOMPARE(m_tracker->record(UUID)->framesReceived, 0);
        walk(session, walkTo(StatusConnected));
        m_tracker->applyViewerMessage(session, lost);
        // Once connected, the same message stores framesReceived 90.
        QCOMPARE(m_tracker->record(UUID)->framesReceived, 90);
    }

    // The remote side ending a connected session is the technician's end, then a loss.
    void endedFromTheDevice()
    {
        const FennSession session = sessionFor(QStringLiteral("qel"));
        walk(session, walkTo(StatusConnected));
        // The connection time, kept to check the report's start.
        const qint64 connectedAt = m_now;
        Emitted emitted;
        testsupport::LogCapture log;
        // 65500 ms after connecting, the remote end closes with code 100.
        m_now += 65500;
        m_tracker->transition(session, StatusDisconnected, 100);

        // Code 100 on this change logs the request, then a second request for aborted by user.
        QCOMPARE(transitionLines(log),
                 QStringList(
                     {QStringLiteral("Transition: StatusConnected -> StatusDisconnected; errorCode: 100"),
                      QStringLiteral("Transition: StatusConnected -> StatusAbortedByUser; errorCode: 100")}));
        const QList<QJsonObject> changes = emitted.auditOf(10003);
        QCOMPARE(changes.size(), 1);
        // Only one session-status record is written, and it says aborted although the status ends
        // as disconnected.
        QCOMPARE(newText(changes.first(), "sessionStatus"), QStringLiteral("Aborted By User"));
        const QJsonObject duration = itemOf(changes.first(), QStringLiteral("takeoverSessionDuration"));
        QCOMPARE(duration.value(QStringLiteral("raw")).toDouble(), 65500.0);
        // 65500 ms shows as 00:01:05 here: the half second is dropped.
        QCOMPARE(duration.value(QStringLiteral("value")).toString(), QStringLiteral("00:01:05"));
        const QList<QJsonObject> suspended = emitted.sentrelNamed(QStringLiteral("session suspended"));
        QCOMPARE(suspended.size(), 1);
        QCOMPARE(suspended.first().value(QStringLiteral("message")).toString(),
                 QStringLiteral("total duration 00:01:05"));
        QCOMPARE(suspended.first().value(QStringLiteral("duration")).toDouble(), 65500.0);
        // This event carries no severity, unlike the connected and disconnected events at 6.
        QVERIFY(!suspended.first().contains(QStringLiteral("severity")));

        const QList<QJsonObject> reports = emitted.auditOf(10004);
        QCOMPARE(reports.size(), 1);
        QCOMPARE(
            itemOf(reports.first(), QStringLiteral("disconnectionReasonText")).value(QStringLiteral("value")),
            QJsonValue(QStringLiteral("Connection is ended by remote device")));
        // The start item is the time of connection, not the time the session began.
        QCOMPARE(itemOf(reports.first(), QStringLiteral("takeoverSessionStart")).value(QStringLiteral("raw")),
                 QJsonValue(connectedAt));
        QCOMPARE(statusOf(session), int(StatusDisconnected));
        QVERIFY(m_tracker->record(UUID)->abortedByUser);

        // The viewer's last report and the closed connection add nothing.
        m_tracker->transition(session, StatusDisconnected, 0);
        // The further disconnect with code 0 adds no second report.
        QCOMPARE(emitted.auditOf(10004).size(), 1);
    }

    // A lost connection that comes back: no record for connecting again,
    // the attempts counted, the first connection time kept.
    void reconnect()
    {
        const FennSession session = sessionFor(QStringLiteral("qel"));
        walk(session, walkTo(StatusDisconnected));
        // connectedAt is set by the first connection; the test checks it is kept through the
        // reconnect.
        const qint64 connectedAt = m_tracker->record(UUID)->connectedAt;
        QVERIFY(connectedAt != 0);
        Emitted emitted;
        // Connecting from disconnected is the reconnect: it sets reconnecting and writes no audit
        // record.
        walk(session, {StatusConnecting});
        QVERIFY(m_tracker->record(UUID)->reconnecting);
        QCOMPARE(emitted.audit.count(), 0);
        // A second connecting request followed by connected ends the reconnect.
        walk(session, {StatusConnecting, StatusConnected});
        QVERIFY(!m_tracker->record(UUID)->reconnecting);
        QCOMPARE(m_tracker->record(UUID)->connectedAt, connectedAt);
        const QList<QJsonObject> connected = emitted.sentrelNamed(QStringLiteral("connected"));
        QCOMPARE(connected.size(), 1);
        // The connected event reports the attempt count in co_2 under the label
        // connectionAttempts, 1 in this walk.
        QCOMPARE(connected.first().value(QStringLiteral("co_2")).toInt(), 1);
        QCOMPARE(connected.first().value(QStringLiteral("co_2label")).toString(),
                 QStringLiteral("connectionAttempts"));
        QCOMPARE(connected.first().value(QStringLiteral("severity")).toInt(), 6);
        // Only the connected record is written; connecting again wrote none.
        QCOMPARE(emitted.auditOf(10003).size(), 1);
        QCOMPARE(newText(emitted.auditOf(10003).first(), "sessionStatus"), QStringLiteral("Connected"));
    }

    // Requests the machine refuses still count entries into connecting and
    // still tell Sentrel about a connection.
    void refusedRequestsStillCount()
    {
        const FennSession session = sessionFor(QStringLiteral("qel"));
        walk(session, walkTo(StatusAuthenticating));
        Emitted emitted;
        // Both requests are refused from authenticating, yet a connected Sentrel event is sent,
        // with no audit record.
        walk(session, {StatusConnecting, StatusConnected});
        QCOMPARE(statusOf(session), int(StatusAuthenticating));
        QCOMPARE(emitted.sentrelNamed(QStringLiteral("connected")).size(), 1);
        QCOMPARE(emitted.audit.count(), 0);
        // Refused, then allowed through AuthAllowed, then connected: the counts in the two
        // connected events are 1 and 2.
        walk(session, {StatusConnecting, AuthAllowed, StatusConnecting, StatusConnected});
        const QList<QJsonObject> connected = emitted.sentrelNamed(QStringLiteral("connected"));
        QCOMPARE(connected.size(), 2);
        QCOMPARE(connected.at(0).value(QStringLiteral("co_2")).toInt(), 1);
        QCOMPARE(connected.at(1).value(QStringLiteral("co_2")).toInt(), 2);
    }

    void statusNames_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("name");
        QTest::addRow("0") << 0 << "Undefined";
        QTest::addRow("12") << 12 << "StatusAuthenticated";
        QTest::addRow("18") << 18 << "Error";
        QTest::addRow("19") << 19 << "?";
        QTest::addRow("-1") << -1 << "?";
    }

    void statusNames()
    {
        QFETCH(int, status);
        QFETCH(QString, name);
        testsupport::LogCapture log;
        // A request on a session with no record logs Undefined as its from status; the requested
        // status is logged by name, and a number with no name prints '?'.
        m_tracker->transition(sessionFor(QStringLiteral("qel")), status, -3);
        QCOMPARE(transitionLines(log),
                 QStringList{QStringLiteral("Transition: Undefined -> %1; errorCode: -3").arg(name)});
    }

    // A session without an id is not followed at all; an ended record starts
    // again from nothing.
    void recordLifetime()
    {
        FennSession nameless = sessionFor(QStringLiteral("qel"));
        // With an empty uuid, the tracker neither logs nor emits anything for any of the six
        // requests.
        nameless.uuid.clear();
        testsupport::LogCapture log;
        Emitted emitted;
        walk(nameless, walkTo(StatusConnected));
        QVERIFY(transitionLines(log).isEmpty());
        QCOMPARE(emitted.audit.count() + emitted.sentrel.count(), 0);

        const FennSession session = sessionFor(QStringLiteral("qel"));
        // AuthDenied ends the session and removes its record.
        walk(session, walkTo(StatusAuthenticating) + QList<int>{AuthDenied});
        QCOMPARE(m_tracker->record(UUID), nullptr);
        // A later connecting request makes a new record that stays at Undefined, because the
        // request is refused, yet it counts one connection attempt.
        walk(session, {StatusConnecting});
        QCOMPARE(statusOf(session), int(Undefined));
        QCOMPARE(m_tracker->record(UUID)->connectionAttempts, 1);
    }

    void report_data()
    {
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<QList<int>>("steps"); // from a connected session
        QTest::addColumn<int>("code");         // given with the last step
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("reasonText"); // "-": no item
        QTest::addColumn<QString>("status");

        // Two losses in a row: the second carries the row's code, and it is this further loss that
        // reports the session, as the 15 -> 15 row of changes shows.
        const QList<int> lost{StatusDisconnected, StatusDisconnected};
        // With code 0 the report has no reason-text item at all.
        QTest::addRow("lost, code 0") << "qel" << lost << 0 << "Disconnected (waiting for remote device)"
                                      << "-"
                                      << "Disconnected";
        QTest::addRow("lost, code 6") << "qel" << lost << 6 << "Disconnected (channel connection error)"
                                      << "A channel error occurred during data transfer"
                                      << "Disconnected";
        // An unknown code gives empty parentheses in the message and an empty reason text, but the
        // item is still present.
        QTest::addRow("lost, unknown code") << "qel" << lost << 42 << "Disconnected ()"
                                            << ""
                                            << "Disconnected";
        // Code 100 on the second loss reads as aborted by user and ended by staff, unlike code 100
        // on the first loss in endedFromTheDevice.
        QTest::addRow("lost, then ended by the device")
            << "qel" << lost << 100 << "Disconnected (aborted by user)"
            << "Connection is ended by staff"
            << "Disconnected";
        // An aborted qel session is still described as waiting for remote device; the older
        // viewer's is described as aborted by user.
        QTest::addRow("closed by the technician")
            << "qel" << QList<int>{StatusAbortedByUser} << 0 << "Disconnected (waiting for remote device)"
            << "-"
            << "Aborted By User";
        QTest::addRow("older viewer, closed by the technician")
            << "fenn" << QList<int>{StatusAbortedByUser} << 0 << "Disconnected (aborted by user)"
            << "-"
            << "Aborted By User";
        // A finished older-viewer session is reported at once, as in changes.
        QTest::addRow("older viewer, finished")
            << "fenn" << QList<int>{StatusFinished} << 0 << "Disconnected (finished)"
            << "-"
            << "Finished";
        QTest::addRow("older viewer, lost with a code")
            << "fenn" << lost << 3 << "Disconnected (unknown error)"
            << "An error occurred in session initiation protocol"
            << "Disconnected";
    }

    // The one report of a session and the Sentrel event that goes with it.
    void report()
    {
        QFETCH(QString, scheme);
        QFETCH(QList<int>, steps);
        QFETCH(int, code);
        QFETCH(QString, message);
        QFETCH(QString, reasonText);
        QFETCH(QString, status);

        FennSession session = sessionFor(scheme);
        // Six requests a second apart put the connection at START_MS + 6000.
        walk(session, walkTo(StatusConnected));
        // Connected at 22:13:26.000; the authentication ran from 22:13:23 to 22:13:24.
        QCOMPARE(m_now, START_MS + 6000);
        Emitted emitted;
        // The first step ends the connection an hour and 200 ms later; the
        // last one carries the error code.
        m_now += 3600200 - 1000;
        // The first request lands 3600200 ms after connection, since the -1000 above offsets this
        // loop's own step.
        for (int i = 0; i < steps.size(); ++i) {
            m_now += 1000;
            m_tracker->transition(session, steps.at(i), i == steps.size() - 1 ? code : 0);
        }

        const QList<QJsonObject> reports = emitted.auditOf(10004);
        QCOMPARE(reports.size(), 1);
        const QJsonObject report = reports.first();
        // The end report carries only items, with no old or new value.
        QVERIFY(!report.contains(QStringLiteral("oldValue")));
        QVERIFY(!report.contains(QStringLiteral("newValue")));
        // Expected item order: disconnectionReasonText is present only for rows with a reason, and
        // the id always closes the list.
        QStringList keys{"takeoverSessionAuthentication",
                         "takeoverSessionConnectionType",
                         "takeoverSessionStatus",
                         "takeoverSessionStart",
                         "takeoverSessionEnd",
                         "takeoverSessionDuration",
                         "authDuration",
                         "disconnectionReason"};
        if (reasonText != QLatin1String("-"))
            keys << QStringLiteral("disconnectionReasonText");
        keys << QStringLiteral("takeoverSessionId");
        QCOMPARE(itemKeys(report), keys);
        const auto value = [&](const char* key) {
            return itemOf(report, QLatin1String(key)).value(QStringLiteral("value")).toString();
        };
        const auto raw = [&](const char* key) {
            return itemOf(report, QLatin1String(key)).value(QStringLiteral("raw")).toVariant();
        };
        QCOMPARE(value("takeoverSessionAuthentication"), QStringLiteral("Allowed By Rules"));
        QCOMPARE(value("takeoverSessionConnectionType"), QStringLiteral("relay"));
        QCOMPARE(value("takeoverSessionStatus"), status);
        QCOMPARE(raw("takeoverSessionStart").toLongLong(), START_MS + 6000);
        QCOMPARE(value("takeoverSessionStart"), QStringLiteral("2023/11/14 10:13:26 PM"));
        QCOMPARE(raw("takeoverSessionDuration").toLongLong(), 3600200LL);
        // 3600200 ms shows as 01:00:01 because the report rounds partial seconds up; the end text
        // likewise shows one second past the start plus an hour.
        QCOMPARE(value("takeoverSessionDuration"), QStringLiteral("01:00:01"));
        QCOMPARE(value("takeoverSessionEnd"), QStringLiteral("2023/11/14 11:13:27 PM"));
        // Authentication ran from the third request to the fourth, 1000 ms.
        QCOMPARE(raw("authDuration").toLongLong(), 1000LL);
        QCOMPARE(value("authDuration"), QStringLiteral("00:00:01"));
        // The code of the last request becomes the disconnection reason, both raw and as text.
        QCOMPARE(raw("disconnectionReason").toInt(), code);
        QCOMPARE(value("disconnectionReason"), QString::number(code));
        if (reasonText != QLatin1String("-"))
            QCOMPARE(value("disconnectionReasonText"), reasonText);

        const QList<QJsonObject> disconnected = emitted.sentrelNamed(QStringLiteral("disconnected"));
        QCOMPARE(disconnected.size(), 1);
        const QJsonObject event = disconnected.first();
        QCOMPARE(event.value(QStringLiteral("message")).toString(), message);
        QCOMPARE(event.value(QStringLiteral("duration")).toDouble(), 3600200.0);
        QCOMPARE(event.value(QStringLiteral("direction")).toString(), QStringLiteral("relay"));
        QCOMPARE(event.value(QStringLiteral("co_1label")).toString(), QStringLiteral("errorCode"));
        QCOMPARE(event.value(QStringLiteral("co_1")).toInt(), code);
        QCOMPARE(event.value(QStringLiteral("co_3label")).toString(), QStringLiteral("iceServers"));
        // The ICE servers are joined with '#' as URLs; the TURN password becomes a count of masked
        // characters, while the user name with its '?' stays whole.
        QCOMPARE(event.value(QStringLiteral("co_3")).toString(),
                 QStringLiteral("stun://127.0.0.1:3478#turn://an?n:<2 characters masked>@127.0.0.1:3479"));
        QCOMPARE(event.value(QStringLiteral("severity")).toInt(), 6);

        // Reported once, however often the end is asked for again.
        walk(session, {StatusDisconnected, StatusDisconnected});
        // Neither further losses nor finish add a second report.
        m_tracker->finish(session);
        QCOMPARE(emitted.auditOf(10004).size(), 1);
    }

    // A session that ends before it was ever connected.
    void reportBeforeConnection()
    {
        Emitted emitted;
        // Error with code 5, arriving 2500 ms after authentication began.
        const QJsonObject report = endWhileAuthenticating(QStringLiteral("qel"), Error, 5, 2500, emitted);
        for (const char* key : {"takeoverSessionStart", "takeoverSessionEnd"}) {
            // Never connected: start and end are raw 0 with empty texts, and the duration reads
            // 00:00:00.
            QCOMPARE(itemOf(report, QLatin1String(key)).value(QStringLiteral("raw")).toInt(-1), 0);
            QCOMPARE(itemOf(report, QLatin1String(key)).value(QStringLiteral("value")).toString(), QString());
        }
        QCOMPARE(itemOf(report, QStringLiteral("takeoverSessionDuration"))
                     .value(QStringLiteral("value"))
                     .toString(),
                 QStringLiteral("00:00:00"));
        QCOMPARE(itemOf(report, QStringLiteral("authDuration")).value(QStringLiteral("raw")).toInt(), 2500);
        // The report rounds 2500 ms up to 00:00:03, while the authentication record below
        // truncates it to 00:00:02.
        QCOMPARE(itemOf(report, QStringLiteral("authDuration")).value(QStringLiteral("value")).toString(),
                 QStringLiteral("00:00:03"));
        QCOMPARE(itemOf(report, QStringLiteral("takeoverSessionId")).value(QStringLiteral("order")).toInt(),
                 9);
        // Code 5 has a reason text of its own.
        QCOMPARE(itemOf(report, QStringLiteral("disconnectionReasonText"))
                     .value(QStringLiteral("value"))
                     .toString(),
                 QStringLiteral("Remote device service rejected incoming session due to security policies"));
        // The authentication record carries the code as an errorCode item labelled Error code.
        const QList<QJsonObject> authChanges = emitted.auditOf(10001);
        QCOMPARE(authChanges.size(), 1);
        const QJsonObject errorItem = itemOf(authChanges.first(), QStringLiteral("errorCode"));
        QCOMPARE(errorItem.value(QStringLiteral("raw")).toInt(), 5);
        QCOMPARE(errorItem.value(QStringLiteral("value")).toString(), QStringLiteral("5"));
        QCOMPARE(errorItem.value(QStringLiteral("label")).toString(), QStringLiteral("Error code"));
        QCOMPARE(itemOf(authChanges.first(), QStringLiteral("authDuration"))
                     .value(QStringLiteral("value"))
                     .toString(),
                 QStringLiteral("00:00:02"));
    }

    // A session that leaves the session table is reported then, unless it was.
    void finish_data()
    {
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<QList<int>>("before");
        QTest::addColumn<bool>("reported");
        QTest::addColumn<QString>("status");

        // A finished qel session is not reported when it finishes (the 14 -> 17 row), and the
        // later disconnect does not report it either, so finish reports it with status Finished.
        QTest::addRow("finished, connection closed before the viewer's last status")
            << "qel" << walkTo(StatusFinished) + QList<int>{StatusDisconnected} << true << "Finished";
        // Sessions still running are reported at finish with their current status text.
        QTest::addRow("still connected") << "qel" << walkTo(StatusConnected) << true << "Connected";
        QTest::addRow("still authenticating")
            << "qel" << walkTo(StatusAuthenticating) << true << "Authenticating";
        // Aborted by user was already reported, so finish adds nothing.
        QTest::addRow("already reported") << "qel" << walkTo(StatusAbortedByUser) << false << "";
        // With no record at all, there is nothing to report.
        QTest::addRow("never followed") << "qel" << QList<int>() << false << "";
        // Denied removes the reported record; the disconnect then makes a new record at Undefined,
        // which finish removes without a report.
        QTest::addRow("made again after its end")
            << "qel" << walkTo(AuthWaitingForApproval) + QList<int>{AuthDenied, StatusDisconnected} << false
            << "";
    }

    void finish()
    {
        QFETCH(QString, scheme);
        QFETCH(QList<int>, before);
        QFETCH(bool, reported);
        QFETCH(QString, status);

        const FennSession session = sessionFor(scheme);
        walk(session, before);
        Emitted emitted;
        // finish comes 4000 ms after the last request.
        m_now += 4000;
        m_tracker->finish(session);
        // The record is gone after finish in every row.
        QCOMPARE(m_tracker->record(UUID), nullptr);
        const QList<QJsonObject> reports = emitted.auditOf(10004);
        QCOMPARE(reports.size(), reported ? 1 : 0);
        if (!reported)
            return;
        QCOMPARE(
            itemOf(reports.first(), QStringLiteral("takeoverSessionStatus")).value(QStringLiteral("value")),
            QJsonValue(status));
        // Times of a session that ends now run until now, never below zero.
        for (const char* key : {"takeoverSessionDuration", "authDuration"})
            QVERIFY(itemOf(reports.first(), QLatin1String(key)).value(QStringLiteral("raw")).toDouble() >= 0);
        // A report at finish also sends the Sentrel disconnected event.
        QCOMPARE(emitted.sentrelNamed(QStringLiteral("disconnected")).size(), 1);
    }

    // The older viewer's session that the controller finishes while it
    // authenticates: the authentication lasted until then.
    void finishedWhileAuthenticating()
    {
        Emitted emitted;
        // 7000 ms after authentication began, the fenn session is asked to finish, and the
        // report's authDuration runs up to that moment.
        const QJsonObject report =
            endWhileAuthenticating(QStringLiteral("fenn"), StatusFinished, 0, 7000, emitted);
        QCOMPARE(itemOf(report, QStringLiteral("authDuration")).value(QStringLiteral("raw")).toInt(), 7000);
        QCOMPARE(itemOf(report, QStringLiteral("authDuration")).value(QStringLiteral("value")).toString(),
                 QStringLiteral("00:00:07"));
    }
};

KESTRANE_TEST_MAIN(TestSessionStatusTracker)
#include "tst_sessionstatustracker.moc"
