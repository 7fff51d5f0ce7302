/*
 * Tests the viewer's MainApplication by having an in-process ControllerPeer talk to it over a real
 * connection on a free port. init starts a fresh session and waits for the peer to see the viewer
 * authenticate with the session id given in main. deliver sends scripted controller words and
 * waits until the viewer has logged each one as handled. conversation then reads back what the
 * viewer sent, using an about-dialog request as an end marker and filtering out LOG_ telemetry.
 * The tests check the IPC state, the window's page and visibility, the wait timer, telemetry
 * fields, and the viewer's answers to status changes and to losing the controller.
 */
#include "common/constants/productconstants.h"
#include "common/ipc/ipcmessage.h"
#include "common/telemetry/auditlogger.h"
#include "common/telemetry/rmmlogger.h"
#include "common/telemetry/sentrellogger.h"
#include "loxi-viewer/connectionprocesswidget.h"
#include "loxi-viewer/mainapplication.h"
#include "loxi-viewer/rspviewerwindow.h"
#include "loxi-viewer/rspviewwidget.h"
#include "loxi-viewer/viewerstatecontroller.h"
#include "tests/loxi-viewer/controllerpeer.h"
#include "tests/loxi-viewer/viewertestdata.h"
#include "tests/support/freeport.h"
#include "tests/support/logcapture.h"
#include "tests/support/testhome.h"

#include <QJsonArray>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace std::chrono_literals;
using remote::ipc::IpcMessage;
using telemetry::audit::AuditLogger;
using telemetry::rmm::RmmLogger;
using telemetry::sentrel::SentrelLogger;
using Page = ViewerStateController::State;

// Registered so these enums can serve as columns in the data tables below.
Q_DECLARE_METATYPE(MainApplication::IpcState)
Q_DECLARE_METATYPE(ViewerStateController::State)

namespace {

// The STATUS texts the viewer is expected to send, built with the shared statusMessage helper and
// compared after IpcMessage trimming.
const QString STATUS_CONNECTING = statusMessage({{QStringLiteral("statusCode"), 3}});
const QString STATUS_DISCONNECTED = statusMessage(
    {{QStringLiteral("statusCode"), 5}, {QStringLiteral("errorCode"), 0}, {QStringLiteral("framesReceived"), 0}});
// The viewer's announcement that it is closing; dispatch rows expect it once, however many CLOSE
// words arrive.
const QString ABOUT_TO_CLOSE = QStringLiteral("ABOUT_TO_CLOSE:0");
const QString APPROVAL_CANCEL = QStringLiteral("APPROVAL_CANCEL:");
// Prefix of the debug line the viewer writes for each message it handles, spelled as the viewer
// writes it; deliver counts these lines to know when a script has been processed.
const QString HANDLED = QStringLiteral("MainAppication#slReceiveMessage: ");

// A START word carrying the shared valid takeover link, which the viewer answers by arming a 60
// second connect wait.
QString start()
{
    return QStringLiteral("START:") + takeoverLink();
}

} // namespace

// The application object of this process is the viewer's; a controller peer in
// the same process talks to it over a real connection.
class TestMainApplication final : public QObject
{
    Q_OBJECT

public:
    // Holds a reference only; main keeps the application alive until after this object is
    // destroyed.
    explicit TestMainApplication(MainApplication& app) : m_app(app) {}

private:
    // Sends the texts and returns once the viewer has handled every one.
    void deliver(const QStringList& texts)
    {
        // Counted before sending, so lines from earlier tests cannot satisfy the wait. This relies
        // on every text producing exactly one handled line, including unknown words, ":" and the
        // empty text, as the row that lists them shows.
        const int before = m_log->count(QtDebugMsg, HANDLED);
        m_peer.send(texts);
        QTRY_COMPARE_WITH_TIMEOUT(m_log->count(QtDebugMsg, HANDLED), before + int(texts.size()), 15000);
    }
    // What the viewer said since the last call, without telemetry. Ends with a
    // request of ours, so that everything sent before it has arrived.
    QStringList conversation()
    {
        QStringList said;
        // IpcMessage(text).toString() gives the trimmed form, which is what the expected lists
        // hold.
        for (const QString& text : rawConversation())
            said.append(IpcMessage(text).toString());
        return said;
    }
    // The same as the texts came, payloads untrimmed.
    QStringList rawConversation()
    {
        // The viewer's own about-dialog request is the end marker: once it arrives, everything the
        // viewer sent before it has arrived too.
        m_app.sltSendShowAboutDialogReq();
        if (!m_peer.waitForMessage(QStringLiteral("SHOW_ABOUT_DIALOG:")))
            return {QStringLiteral("no answer from the viewer")};
        QStringList said;
        for (const QString& text : m_peer.messages()) {
            // LOG_ telemetry arrives at times unrelated to the script and has tests of its own.
            if (!text.startsWith(QLatin1String("LOG_")))
                said.append(text);
        }
        // Drops the marker itself, which is the last message that is not telemetry.
        said.removeLast();
        // Cleared, so the next call reports only what comes after it.
        m_peer.clearMessages();
        return said;
    }

    MainApplication& m_app;
    ControllerPeer m_peer;
    // Built once the test runner has installed its own message handler.
    std::unique_ptr<testsupport::LogCapture> m_log;

private Q_SLOTS:
    void initTestCase() { m_log = std::make_unique<testsupport::LogCapture>(); }

    void init()
    {
        AuditLogger::instance().removeFields({});
        // Each test begins a new session; the waits below fail the test if the viewer does not
        // authenticate again.
        m_app.start(QString());
        // The conversation alone: the remote view has tests of its own.
        m_app.window()->setRemoteView(nullptr);
        // The authentication carries the session id that main passes as the application's first
        // argument.
        QCOMPARE(m_peer.waitForAuth(), SESSION_ID);
        QCOMPARE(m_app.state(), MainApplication::Authenticated);
    }

    void dispatch_data()
    {
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<MainApplication::IpcState>("state");
        QTest::addColumn<Page>("page");
        QTest::addColumn<QStringList>("said");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<int>("waitSeconds"); // 0: no wait armed

        const auto Authenticated = MainApplication::Authenticated;
        const auto Started = MainApplication::Started;
        const auto Finished = MainApplication::Finished;
        // START alone moves to Started and arms a 60 second wait for the device without showing
        // the window.
        QTest::addRow("START waits for the device")
            << QStringList{start()} << Started << Page::Connecting << QStringList() << false << 60;
        // CONNECT reports connecting, shows the window and disarms the wait.
        QTest::addRow("CONNECT shows the window")
            << QStringList{start(), "CONNECT:tok-7"} << Started << Page::Connecting
            << QStringList{STATUS_CONNECTING} << true << 0;
        // APPROVAL_WAIT:30 arms 30 + 20 = 50 seconds, as approvalWait works out in detail.
        QTest::addRow("APPROVAL_WAIT shows the waiting page")
            << QStringList{start(), "APPROVAL_WAIT:30"} << Started << Page::WaitingForApproval
            << QStringList{STATUS_CONNECTING} << true << 50;
        QTest::addRow("CONNECT after APPROVAL_WAIT")
            << QStringList{start(), "APPROVAL_WAIT:30", "CONNECT:tok-7"} << Started << Page::WaitingForApproval
            << QStringList{STATUS_CONNECTING, STATUS_CONNECTING} << true << 0;
        // A denial finishes the session and reports it as disconnected, but keeps the window
        // showing the Rejected page.
        QTest::addRow("APPROVAL_DENY")
            << QStringList{start(), "APPROVAL_WAIT:30", "APPROVAL_DENY:"} << Finished << Page::Rejected
            << QStringList{STATUS_CONNECTING, STATUS_DISCONNECTED} << true << 0;
        // A denial by timeout reports the same way but leaves the window hidden.
        QTest::addRow("APPROVAL_DENY_BY_TIMEOUT")
            << QStringList{start(), "APPROVAL_DENY_BY_TIMEOUT:"} << Finished << Page::RejectedByTimeout
            << QStringList{STATUS_DISCONNECTED} << false << 0;
        // RECONNECT while a connection is already starting sends nothing further.
        QTest::addRow("RECONNECT while connecting")
            << QStringList{start(), "CONNECT:tok-7", "RECONNECT:"} << Started << Page::Connecting
            << QStringList{STATUS_CONNECTING} << true << 0;
        // After a denial, RECONNECT returns to the Connecting page and reports connecting again,
        // though the IPC state stays Finished.
        QTest::addRow("RECONNECT after a denial")
            << QStringList{start(), "APPROVAL_WAIT:30", "APPROVAL_DENY:", "RECONNECT:"} << Finished
            << Page::Connecting << QStringList{STATUS_CONNECTING, STATUS_DISCONNECTED, STATUS_CONNECTING} << true
            << 0;
        QTest::addRow("CLOSE") << QStringList{start(), "CLOSE:"} << Finished << Page::Connecting
                               << QStringList{ABOUT_TO_CLOSE} << false << 60;
        // Closing while approval is pending first sends APPROVAL_CANCEL and then the close
        // announcement.
        QTest::addRow("CLOSE while waiting for approval")
            << QStringList{start(), "APPROVAL_WAIT:30", "CLOSE:"} << Finished << Page::WaitingForApproval
            << QStringList{STATUS_CONNECTING, APPROVAL_CANCEL, ABOUT_TO_CLOSE} << false << 50;
        QTest::addRow("CLOSE after a denial")
            << QStringList{start(), "APPROVAL_WAIT:30", "APPROVAL_DENY:", "CLOSE:"} << Finished << Page::Rejected
            << QStringList{STATUS_CONNECTING, STATUS_DISCONNECTED, ABOUT_TO_CLOSE} << false << 0;
        // Words and payloads are trimmed around the colon, so this acts as CLOSE.
        QTest::addRow("blanks around the colon") << QStringList{start(), "  CLOSE  :  "} << Finished
                                                 << Page::Connecting << QStringList{ABOUT_TO_CLOSE} << false << 60;
        QTest::addRow("a second close request is ignored")
            << QStringList{start(), "CLOSE:", "CLOSE:"} << Finished << Page::Connecting
            << QStringList{ABOUT_TO_CLOSE} << false << 60;
        // Words are case-sensitive, and nothing acts before a START: the state stays Authenticated
        // and nothing is sent.
        QTest::addRow("lower-case word") << QStringList{"close:"} << Authenticated << Page::Connecting
                                         << QStringList() << false << 0;
        QTest::addRow("lower-case START")
            << QStringList{"start:" + takeoverLink()} << Authenticated << Page::Connecting << QStringList()
            << false << 0;
        // Without a colon the text is not taken as a word, so the START wait stays armed.
        QTest::addRow("SHOW without a colon")
            << QStringList{start(), "SHOW"} << Started << Page::Connecting << QStringList() << false << 60;
        QTest::addRow("words the viewer does not act on")
            << QStringList{"MORVAUSER:Ann Smith", "FENN_AUTH_FAILED:", "FENN_AUTH_SUCCEEDED", "AUTH:x", "STATUS:{}",
                           "NO_SUCH_WORD:1", ":", ""}
            << Authenticated << Page::Connecting << QStringList() << false << 0;
        // BRING_WINDOW_TO_TOP does nothing when there is no matching window, whatever its payload.
        QTest::addRow("BRING_WINDOW_TO_TOP without a window")
            << QStringList{"BRING_WINDOW_TO_TOP:0", "BRING_WINDOW_TO_TOP:abc", "BRING_WINDOW_TO_TOP:-4",
                           "BRING_WINDOW_TO_TOP:123"}
            << Authenticated << Page::Connecting << QStringList() << false << 0;
    }

    void dispatch()
    {
        QFETCH(QStringList, script);
        QFETCH(MainApplication::IpcState, state);
        QFETCH(Page, page);
        QFETCH(QStringList, said);
        QFETCH(bool, visible);
        QFETCH(int, waitSeconds);

        deliver(script);

        QCOMPARE(conversation(), said);
        QCOMPARE(m_app.state(), state);
        QCOMPARE(m_app.window()->stateController()->state(), page);
        QCOMPARE(m_app.window()->isVisible(), visible);
        // A null timer means no wait is armed; an armed one must be running and single-shot.
        const QTimer* timer = m_app.waitTimer();
        QCOMPARE(timer ? timer->interval() / 1000 : 0, waitSeconds);
        QVERIFY(!timer || (timer->isActive() && timer->isSingleShot()));
    }

    void reconnectThatCannotStart_data()
    {
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<Page>("page");
        QTest::addColumn<QStringList>("said");

        // The failure report of a RECONNECT that cannot start, with error code 12 and no frames.
        const QString failed = statusMessage({{QStringLiteral("statusCode"), 5},
                                              {QStringLiteral("errorCode"), 12},
                                              {QStringLiteral("framesReceived"), 0}});
        QTest::addRow("before any CONNECT")
            << QStringList{start(), "RECONNECT:"} << Page::Disconnected << QStringList{failed};
        QTest::addRow("after a denial")
            << QStringList{start(), "APPROVAL_WAIT:30", "APPROVAL_DENY:", "RECONNECT:"} << Page::Rejected
            << QStringList{STATUS_CONNECTING, STATUS_DISCONNECTED, failed};
    }

    // A RECONNECT the remote view cannot start (it has no remoting client yet)
    // is reported as over, with its reason: nothing would ever end a
    // "connecting" that never began.
    void reconnectThatCannotStart()
    {
        QFETCH(QStringList, script);
        QFETCH(Page, page);
        QFETCH(QStringList, said);

        RspViewerWindow* window = m_app.window();
        // init removed the remote view; the window's own widget is put back so that RECONNECT
        // reaches it.
        window->setRemoteView(window->rspWidget());
        deliver(script);
        QCOMPARE(conversation(), said);
        QCOMPARE(window->stateController()->state(), page);
        // Whatever the page, the connection state must end as Disconnected, with no wait left
        // armed.
        QCOMPARE(window->connectionState(), int(RspViewer::Disconnected));
        QVERIFY(!m_app.waitTimer());
        // Only the Disconnected page is checked for its description text, given here exactly as
        // the viewer writes it.
        if (page == Page::Disconnected)
            QCOMPARE(window->connectionPage()->descriptionLabel()->text(),
                     QStringLiteral("Disconnected (unknwon error)"));
    }

    void startAndConnectKeepTheLink_data()
    {
        QTest::addColumn<QString>("linkText");
        QTest::addColumn<QString>("token");
        QTest::addColumn<bool>("valid");

        QTest::addRow("valid link") << takeoverLink() << "tok-7" << true;
        QTest::addRow("blanks around the link") << "  " + takeoverLink() + " \t" << "tok-7" << true;
        QTest::addRow("not a link") << "https://example.test/" << "tok-7" << false;
        QTest::addRow("empty token") << takeoverLink() << "" << true;
    }

    void startAndConnectKeepTheLink()
    {
        QFETCH(QString, linkText);
        QFETCH(QString, token);
        QFETCH(bool, valid);

        // The link is kept trimmed even when it is not valid, and CONNECT still records an empty
        // token; both cases only add a warning.
        deliver({"START:" + linkText});
        QCOMPARE(m_app.sessionLink().link, linkText.trimmed());
        QCOMPARE(m_app.sessionLink().valid, valid);

        deliver({"CONNECT:" + token});
        QCOMPARE(m_app.sessionLink().loxiToken, token);
        QCOMPARE(m_log->count(QtWarningMsg, "Empty token is not valid"), token.isEmpty() ? 1 : 0);
        QCOMPARE(m_log->count(QtWarningMsg, "Received link is not valid"), valid ? 0 : 1);
        // The window still gets the link and reports that it is connecting.
        QCOMPARE(conversation(), QStringList{STATUS_CONNECTING});
        QVERIFY(m_app.window()->isVisible());
        // The agent id and subdomain come from the takeover link, and the agent id is also copied
        // into the logger's fields.
        if (valid) {
            QCOMPARE(m_app.window()->agentId(), "0123456789abcdef0123456789abcdef");
            QCOMPARE(m_app.window()->subdomain(), "relay");
            QCOMPARE(SentrelLogger::instance().fieldValue("agentId").toString(), m_app.window()->agentId());
        }
        // init does not clear the log, so the warnings of this row must not count for the next
        // one.
        m_log->clear();
    }

    void approvalWait_data()
    {
        QTest::addColumn<QString>("payload");
        QTest::addColumn<int>("seconds");

        // The wait is the payload plus 20 seconds, capped at a day: 30 gives 50, 1 gives 21, 86380
        // gives exactly 86400, and 86381 or any larger value gives 86400. Zero, negative,
        // fractional, empty or non-numeric payloads fall back to 140 seconds.
        QTest::addRow("30") << "30" << 50;
        QTest::addRow("1") << "1" << 21;
        QTest::addRow("blanks") << " 30 " << 50;
        QTest::addRow("0") << "0" << 140;
        QTest::addRow("negative") << "-5" << 140;
        QTest::addRow("not a number") << "x" << 140;
        QTest::addRow("empty") << "" << 140;
        QTest::addRow("fraction") << "30.5" << 140;
        QTest::addRow("a day less the margin") << "86380" << 86400;
        QTest::addRow("more than a day") << "86381" << 86400;
        QTest::addRow("largest 32-bit number") << "2147483647" << 86400;
        // Values beyond 32 and even 64 bits are capped rather than wrapped around, while a hugely
        // negative value takes the fallback.
        QTest::addRow("largest 64-bit number") << "9223372036854775807" << 86400;
        QTest::addRow("beyond 64 bits") << "99999999999999999999999" << 86400;
        QTest::addRow("hugely negative") << "-99999999999999999999999" << 140;
    }

    void approvalWait()
    {
        QFETCH(QString, payload);
        QFETCH(int, seconds);

        deliver({start(), "APPROVAL_WAIT:" + payload});

        const QTimer* timer = m_app.waitTimer();
        QVERIFY(timer);
        QCOMPARE(timer->intervalAsDuration(), std::chrono::milliseconds(std::chrono::seconds(seconds)));
        QVERIFY(timer->isActive());
        QVERIFY(timer->isSingleShot());
    }

    void connectWaitExpiryClosesTheWindow()
    {
        QSignalSpy closing(&m_app, &MainApplication::closeViewer);
        deliver({start()});
        QTimer* timer = const_cast<QTimer*>(m_app.waitTimer());
        QVERIFY(timer);
        QCOMPARE(timer->intervalAsDuration(), 60000ms);

        // Emits the timer's signal by name, running the expiry at once instead of waiting 60
        // seconds.
        QMetaObject::invokeMethod(timer, "timeout");

        QCOMPARE(closing.count(), 1);
        QCOMPARE(conversation(), QStringList{ABOUT_TO_CLOSE});
        // A second expiry emits closeViewer again but sends no second close announcement.
        m_app.sltWaitingConnectExpired();
        QCOMPARE(closing.count(), 2);
        QCOMPARE(conversation(), QStringList());
    }

    void approvalWaitExpiryKeepsTheWindow()
    {
        QSignalSpy closing(&m_app, &MainApplication::closeViewer);
        deliver({start(), "APPROVAL_WAIT:30"});
        QTimer* timer = const_cast<QTimer*>(m_app.waitTimer());
        QVERIFY(timer);

        QMetaObject::invokeMethod(timer, "timeout");

        // Unlike the connect wait, an expired approval wait keeps the window open on
        // RejectedByTimeout, sends nothing beyond the earlier connecting status, and does not ask
        // to close.
        QCOMPARE(m_app.state(), MainApplication::Finished);
        QCOMPARE(m_app.window()->stateController()->state(), Page::RejectedByTimeout);
        QVERIFY(m_app.window()->isVisible());
        QCOMPARE(closing.count(), 0);
        QCOMPARE(conversation(), QStringList{STATUS_CONNECTING});
    }

    void deviceInfo_data()
    {
        QTest::addColumn<QString>("payload");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QJsonValue>("auditId"); // null: not set

        const QString suffix = " - " + PRODUCT_NAME;
        // The title is the device name plus the product suffix; deviceId is recorded only when it
        // is a JSON integer, and -1 is recorded otherwise, though a value beyond 32 bits is kept
        // as a number.
        QTest::addRow("name and id") << R"({"deviceId":42,"deviceName":"Desk 7"})" << "Desk 7" + suffix
                                     << QJsonValue(42);
        QTest::addRow("without deviceId") << R"({"deviceName":"Desk 7"})" << "Desk 7" + suffix << QJsonValue(-1);
        QTest::addRow("deviceId as text") << R"({"deviceId":"42","deviceName":"D"})" << "D" + suffix
                                          << QJsonValue(-1);
        QTest::addRow("fractional deviceId") << R"({"deviceId":4.5,"deviceName":"D"})" << "D" + suffix
                                             << QJsonValue(-1);
        QTest::addRow("deviceId beyond 32 bits") << R"({"deviceId":5000000000,"deviceName":"D"})" << "D" + suffix
                                                 << QJsonValue(5000000000.0);
        QTest::addRow("without deviceName") << R"({"deviceId":3})" << suffix << QJsonValue(3);
        // A payload that is not a JSON object leaves the title as the bare product name and sets
        // no audit deviceId.
        QTest::addRow("not JSON") << "Desk 7" << PRODUCT_NAME << QJsonValue();
        QTest::addRow("JSON array") << "[1,2]" << PRODUCT_NAME << QJsonValue();
    }

    void deviceInfo()
    {
        QFETCH(QString, payload);
        QFETCH(QString, title);
        QFETCH(QJsonValue, auditId);

        deliver({start(), "DEVICE_INFO:" + payload});

        QCOMPARE(m_app.window()->windowTitle(), title);
        AuditLogger& audit = AuditLogger::instance();
        QCOMPARE(audit.fieldValue("deviceId"), auditId);
        // The name fields are checked only when the payload was a JSON object.
        if (!auditId.isNull()) {
            const QString name = m_app.window()->deviceName();
            QCOMPARE(audit.fieldValue("deviceName").toString(), name);
            QCOMPARE(SentrelLogger::instance().fieldValue("device_name").toString(), name);
        }
    }

    void connectionStatus_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("errorCode");
        QTest::addColumn<int>("framesReceived");
        QTest::addColumn<QStringList>("said");

        // Viewer statuses map to controller codes: 1 gives 3, 2 gives 4, and 0 gives 5 with the
        // error code and frame count; any other status sends nothing.
        QTest::addRow("connecting") << 1 << 7 << 9 << QStringList{STATUS_CONNECTING};
        QTest::addRow("connected") << 2 << 7 << 9 << QStringList{statusMessage({{"statusCode", 4}})};
        QTest::addRow("disconnected")
            << 0 << 12 << 345
            << QStringList{statusMessage({{"statusCode", 5}, {"errorCode", 12}, {"framesReceived", 345}})};
        QTest::addRow("unknown status") << 3 << 7 << 9 << QStringList();
        QTest::addRow("negative status") << -1 << 7 << 9 << QStringList();
    }

    void connectionStatus()
    {
        QFETCH(int, status);
        QFETCH(int, errorCode);
        QFETCH(int, framesReceived);
        QFETCH(QStringList, said);

        // The status report reads these fields from the window, so they are set before the status
        // slot runs.
        m_app.window()->errorCode = errorCode;
        m_app.window()->framesReceived = framesReceived;
        m_app.sltSendConnectionStatus(RspViewer::ConnectionStatus(status));

        // The raw form is read, so that the indentation check below sees the text as it was sent.
        const QStringList sent = rawConversation();
        QStringList trimmed;
        for (const QString& text : sent) {
            trimmed.append(IpcMessage(text).toString());
            // Written as an indented document; the controller trims what it reads.
            QVERIFY2(text.startsWith("STATUS:{\n    \""), qPrintable(text));
        }
        QCOMPARE(trimmed, said);
    }

    void secondConnectionEventSendsNoSecondAuth_data()
    {
        QTest::addColumn<QStringList>("script");
        QTest::addRow("authenticated") << QStringList();
        QTest::addRow("started") << QStringList{start()};
        QTest::addRow("finished") << QStringList{start(), "APPROVAL_DENY:"};
    }

    void secondConnectionEventSendsNoSecondAuth()
    {
        QFETCH(QStringList, script);
        deliver(script);
        const MainApplication::IpcState state = m_app.state();
        // Drains whatever the script made the viewer send, so that only the second connection
        // event is measured.
        conversation();

        // A repeated connection event, in any of the three states, must send neither a new
        // authentication nor any other message, and must leave the state as it was.
        m_app.sltIpcConnected();

        QCOMPARE(conversation(), QStringList());
        QCOMPARE(m_app.state(), state);
    }

    void telemetryGoesToTheController_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");

        QTest::addRow("Sentrel event of START") << "LOG_SENTREL" << "name" << "started";
        QTest::addRow("audit event") << "LOG_AUDIT" << "actionType" << "10002";
        QTest::addRow("RMM event") << "LOG_RMM" << "eventName" << "SessionEnd";
    }

    void telemetryGoesToTheController()
    {
        QFETCH(QString, word);
        QFETCH(QString, key);
        QFETCH(QString, expected);

        // START itself produces the Sentrel event named "started"; the audit and RMM events are
        // logged directly.
        deliver({start()});
        AuditLogger::instance().log({{"actionType", 10002}});
        RmmLogger::instance().log({{"eventName", "SessionEnd"}});
        // Waits only for the first message carrying this row's word before the events are read.
        QVERIFY(m_peer.waitForMessage(word + ":"));

        const QStringList events = m_peer.telemetry(word);
        QCOMPARE(events.size(), 1);
        const QJsonObject event = QJsonDocument::fromJson(events.first().toUtf8()).object();
        // Sentrel events travel in the collector's record, with their own fields under "keyValue".
        const QJsonObject fields = word == "LOG_SENTREL" ? event.value("keyValue").toObject() : event;
        QCOMPARE(fields.value(key).toVariant().toString(), expected);
        if (word == "LOG_SENTREL") {
            QCOMPARE(fields.value("session_id").toString(), SESSION_ID);
            QCOMPARE(fields.value("app_name").toString(), "Ombrel");
            QCOMPARE(event.value("version").toString(), PRODUCT_VERSION);
        }
    }

    void controllerGoneClosesTheWindow()
    {
        QSignalSpy closing(&m_app, &MainApplication::closeViewer);
        deliver({start(), "CONNECT:tok-7"});
        QVERIFY(m_app.window()->isVisible());

        // Dropping the connection from the controller's side must close the viewer exactly once
        // and hide its window.
        m_peer.dropViewer();

        QTRY_COMPARE(m_app.state(), MainApplication::Disconnected);
        QCOMPARE(closing.count(), 1);
        QVERIFY(!m_app.window()->isVisible());
        // Telemetry after the connection has gone is dropped with a log line.
        SentrelLogger::instance().logEvent("late", QString());
        QTRY_VERIFY(m_log->count(QtWarningMsg, "Error of data sending!") > 0);
    }
};

int main(int argc, char* argv[])
{
    testsupport::TestHome home;
    // The port is set in the environment before the application exists, so the viewer and the peer
    // use the same free port.
    qputenv("KESTRANE_IPC_PORT", QByteArray::number(testsupport::freeTcpPort()));
    // The application gets its own argument list, the program name and the session id, while the
    // test runner keeps the original arguments; the byte array must outlive the application, which
    // it does by being declared first.
    const QByteArray sessionId = SESSION_ID.toLatin1();
    int appArgc = 2;
    char* appArgv[] = {argv[0], const_cast<char*>(sessionId.constData()), nullptr};
    MainApplication app(appArgc, appArgv);
    // A closed window must not end the test's own event loops.
    app.setQuitOnLastWindowClosed(false);
    auto test = std::make_unique<TestMainApplication>(app);
    const int result = QTest::qExec(test.get(), argc, argv);
    // The test object, and with it the peer and the log capture, goes before the application does.
    test.reset();
    // The window's parts still log as the application goes.
    qInstallMessageHandler(nullptr);
    return result;
}

#include "tst_mainapplication.moc"
