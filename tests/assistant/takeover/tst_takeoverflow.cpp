#include "assistant/assistantwindow.h"
#include "assistant/models/deviceslistmodel.h"
#include "assistant/models/filterproxymodel.h"
#include "assistant/sessions/fennviewerrunner.h"
#include "assistant/sessions/sessionhost.h"
#include "assistant/sessions/viewersessions.h"
#include "assistant/singleapplication.h"
#include "assistant/takeover/takeoverflow.h"
#include "assistant/tracker/sessionstatustracker.h"
#include "common/constants/ipcconstants.h"
#include "common/ipc/ipcframebuffer.h"
#include "common/ipc/ipcmessage.h"
#include "common/ipc/ipctcpserver.h"
#include "common/link/sessionlink.h"
#include "common/settings/encryptedsettings.h"
#include "common/telemetry/auditlogger.h"
#include "common/telemetry/sentrellogger.h"
#include "tests/support/companyclients.h"
#include "tests/support/devicesim.h"
#include "tests/support/freeport.h"
#include "tests/support/httptestserver.h"
#include "tests/support/logcapture.h"
#include "tests/support/testhome.h"
#include "tests/support/xmppserver.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>

using testsupport::DeviceSim;
using testsupport::XmppServer;

namespace {

constexpr int WAIT_MS = 20000;
// Device-side time-outs of this test (KESTRANE_TAKEOVER_TIMEOUTS_MS); each guard adds 2000 ms.
constexpr int COMMAND_TIMEOUT_MS = 1500;

const QString TURN_PARAMS = QStringLiteral("stun:127.0.0.1:3478,turn:127.0.0.1:3478+[kestrane|turnsecret]");

QString field(const QJsonObject& record, const char* key)
{
    return record.value(QLatin1String(key)).toString();
}

QString linkFor(const QString& scheme, const QString& token, const QString& loxiToken,
                const QString& turnParams = TURN_PARAMS, const QString& host = QStringLiteral("acme.morva.test"))
{
    const QByteArray params = QStringLiteral("token=%1&version=1.0&turnParams=%2&os_type=1&loxi_token=%3")
                                  .arg(token, turnParams, loxiToken)
                                  .toUtf8()
                                  .toBase64();
    return QStringLiteral("%1://%2.loxi@%3/?params=%4")
        .arg(scheme, token, host, QString::fromLatin1(QUrl::toPercentEncoding(QString::fromLatin1(params))));
}

// The bytes of the message that gives a viewer the link, with the OS type the
// controller writes into it.
int startMessageBytes(const QString& linkText, int osType, const QString& scheme)
{
    SessionLink link(linkText);
    link.setScheme(scheme);
    link.setOsType(QString::number(osType));
    return remote::ipc::IpcMessage(IPC_START, link.link).toString().toUtf8().size();
}

// Host labels that lengthen a link by exactly `extra` characters (at least 2).
QString hostLabels(int extra)
{
    QString labels;
    while (extra > 0) {
        // A label and its dot; never leave one character, which no label fills.
        int size = qMin(extra, 41);
        if (extra - size == 1)
            --size;
        labels += QString(size - 1, QLatin1Char('h')) + QLatin1Char('.');
        extra -= size;
    }
    return labels;
}

// The application's side of a session list of a test's own, shown in its console.
class ConsoleHost final : public SessionHost
{
public:
    explicit ConsoleHost(AssistantWindow& window) : m_window(window) {}
    DeviceInfo deviceInfo(const QString& token) const override { return m_window.deviceInfo(token); }
    QString technicianName() const override { return QString(); }
    void showError(const QString& text) override { m_window.showMessageError(text); }
    qint64 showAboutDialog() override { return 0; }

private:
    AssistantWindow& m_window;
};

QByteArray login()
{
    return QJsonDocument(QJsonObject{{"isLoggedIn", true},
                                     {"autoLoginEnabled", true},
                                     {"companySubDomain", "acme"},
                                     {"displayName", "Nora Tech"},
                                     {"accountName", "nora"}})
        .toJson(QJsonDocument::Compact);
}

} // namespace

// Takeovers through the controller's application object as the product wires
// it: a real XMPP server, simulated devices, the console document that records
// what it is asked, and scripted viewers started as the viewer programs.
class TestTakeoverFlow : public QObject
{
    Q_OBJECT

public:
    TestTakeoverFlow(SingleApplication& app, const QString& transcripts) : m_app(app), m_transcripts(transcripts) {}

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void startResults_data();
    void startResults();
    void statusCommands_data();
    void statusCommands();
    void checkResults_data();
    void checkResults();
    void openLinkFailures_data();
    void openLinkFailures();
    void qelNotSupported();
    void refusalGivesTheClickedRowBack_data();
    void refusalGivesTheClickedRowBack();
    void linkForAnotherDevice();
    void linkAtTheChannelsCap_data();
    void linkAtTheChannelsCap();
    void statusBeforeTheStartAnswer_data();
    void statusBeforeTheStartAnswer();
    void fennLinkRunsTheOlderViewer();
    void openSessionIsShown();
    void silentDeviceCanBeTakenOverAgain();
    void deviceWithoutCompanyClient();
    void tokenCaseOfTheServer();
    void approvalCancelReachesTheDevice();
    void linkFromAnotherStart_data();
    void linkFromAnotherStart();
    void sessionTelemetryAtTheCollector();
    // Signs out: the last case.
    void logoutEndsWaitingTakeovers();

private:
    AssistantWindow* window() const { return m_app.window(); }
    ViewerSessions* sessions() const { return m_app.sessions(); }
    QString token(int index) const { return m_tokens.at(index); }
    // A device no earlier case has used (the last one is kept for the upper-case listing).
    QString freshDevice()
    {
        if (m_nextDevice >= m_tokens.size() - 1)
            qFatal("the fixture has too few devices for the cases");
        return m_tokens.at(m_nextDevice++);
    }
    // Takes the device over through the console's signal; the session's uuid (empty when none was made).
    QString linkOf(const QString& device, const QString& scheme = QStringLiteral("qel")) const;
    QString takeover(const QString& device, const QString& scheme = QStringLiteral("qel"));
    // What the viewer heard, without the words that describe the device.
    QStringList heard(const QString& uuid) const;
    void setRule(const QByteArray& json);
    QStringList transcript(const QString& uuid) const;
    QStringList consoleErrors() const;
    QStringList failureWarnings(int from) const;
    // What the technician is told from a mark on: the console's error texts,
    // then each "takeover failed" report as "reported: " and its text.
    struct Told
    {
        int errors = 0;
        int warnings = 0;
    };
    Told mark() const { return {int(consoleErrors().size()), int(m_sentrel->size())}; }
    QStringList told(const Told& since) const;
    static QStringList failureTold(const QString& text)
    {
        return text.isEmpty() ? QStringList{} : QStringList{text, "reported: " + text};
    }
    bool waitForSessionEnd(const QString& token) const;
    // The row's status; -1 when the list has no such row.
    int rowStatus(const QString& device) const;
    QString listResponse() const;

    SingleApplication& m_app;
    QString m_transcripts;
    QTemporaryDir m_dir;
    std::unique_ptr<XmppServer> m_server;
    std::unique_ptr<DeviceSim> m_sim;
    std::unique_ptr<QSignalSpy> m_sentrel;
    QJsonArray m_devices;
    QStringList m_tokens;
    int m_nextDevice = 0;
};

void TestTakeoverFlow::initTestCase()
{
    QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
    m_server = std::make_unique<XmppServer>();
    testsupport::pointCompanyClientsAt(*m_server);

    const QString fixture = m_dir.filePath("fixture.json");
    DeviceSim::generateFixture(fixture, 56, 1);
    m_devices = DeviceSim::portalDevices(fixture);
    for (const QJsonValue& device : qAsConst(m_devices))
        m_tokens << device.toObject().value("mdm_token").toString();
    m_sim = std::make_unique<DeviceSim>(*m_server, fixture, DeviceSim::Options{});
    QVERIFY(m_sim->waitOnline());

    // The last device is listed with its token in upper case, as a portal may
    // hand it; the server knows its address only in lower case.
    QJsonObject upper = m_devices.last().toObject();
    upper.insert("mdm_token", upper.value("mdm_token").toString().toUpper());
    m_devices.replace(m_devices.size() - 1, upper);
    // A device on another XMPP domain: no client of the login watches its company.
    m_devices.append(QJsonObject{{"id", 999}, {"name", "Elsewhere"}, {"mdm_token", "0e15e0e15e0e15e0e15e0e15e0e15e01"},
                                 {"os_type", 1}, {"login_on_xmpp", "0e15e0e15e0e15e0e15e0e15e0e15e01.other@elsewhere.test"}});

    EncryptedSettings().setValue("AuthData", login());
    m_sentrel = std::make_unique<QSignalSpy>(&telemetry::sentrel::SentrelLogger::instance(),
                                             &telemetry::internal::LogProvider::sendEvent);
    QVERIFY(m_app.init(QString()));
    sessions()->setViewerFolder(QStringLiteral(VIEWER_DOUBLE_FOLDER));
    // The console reports the login it stored.
    window()->onJsEvent("UserLoggedIn", "{}");
    window()->devicesModel()->setListData(listResponse());
    QTRY_VERIFY_WITH_TIMEOUT(window()->isReady(), 30000);
    // Every device's presence is in before the first case: the burst of
    // subscriptions and presences at sign-in would delay the first answers
    // past the short time-outs of this test on a loaded machine.
    QTRY_VERIFY_WITH_TIMEOUT(std::all_of(m_tokens.cbegin(), m_tokens.cend() - 1,
                                         [this](const QString& device) {
                                             return window()->deviceInfo(device).presenceMark != 0;
                                         }),
                             30000);
}

void TestTakeoverFlow::cleanupTestCase()
{
    m_app.releaseComponents();
    m_sim.reset();
    m_server.reset();
}

void TestTakeoverFlow::init()
{
    qunsetenv("VIEWER_DOUBLE_SCRIPT");
}

int TestTakeoverFlow::rowStatus(const QString& device) const
{
    int status = -1;
    return window()->deviceCurrentStatus(device, status) ? status : -1;
}

QString TestTakeoverFlow::listResponse() const
{
    return QString::fromUtf8(
        QJsonDocument(QJsonObject{{"status", "SUCCESS"}, {"data", m_devices}}).toJson(QJsonDocument::Compact));
}

QString TestTakeoverFlow::linkOf(const QString& device, const QString& scheme) const
{
    const bool simulated = m_tokens.contains(device.toLower());
    return linkFor(scheme, device, simulated ? m_sim->loxiToken(device.toLower()) : QStringLiteral("x"));
}

QString TestTakeoverFlow::takeover(const QString& device, const QString& scheme)
{
    // A new session shows the device as being connected.
    QSignalSpy connecting(sessions(), &ViewerSessions::sigDeviceCurrentStatusChanged);
    Q_EMIT window()->openFennLink(linkOf(device, scheme), device);
    connecting.wait(WAIT_MS);
    const FennSession* session = sessions()->session(device);
    return session ? session->uuid : QString();
}

void TestTakeoverFlow::setRule(const QByteArray& json)
{
    const int from = m_sim->records().size();
    m_sim->script(json);
    m_sim->script("rule read"); // recorded as a script error once the line before it is in place
    QVERIFY(!m_sim->waitFor([](const QJsonObject& r) { return field(r, "event") == "script-error"; }, from)
                 .isEmpty());
}

QStringList TestTakeoverFlow::transcript(const QString& uuid) const
{
    QFile file(QDir(m_transcripts).filePath(uuid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

QStringList TestTakeoverFlow::heard(const QString& uuid) const
{
    QStringList words;
    for (const QString& line : transcript(uuid)) {
        if (!line.startsWith("DEVICE_INFO:") && !line.startsWith("MORVAUSER:"))
            words << line;
    }
    return words;
}

QStringList TestTakeoverFlow::consoleErrors() const
{
    QStringList texts;
    const QVariantList calls = window()->engine()->rootObjects().first()->property("calls").toList();
    for (const QVariant& call : calls) {
        const QVariantList entry = call.toList();
        if (entry.value(0).toString() == "showMessageError")
            texts << entry.value(1).toString();
    }
    return texts;
}

QStringList TestTakeoverFlow::failureWarnings(int from) const
{
    QStringList texts;
    for (int i = from; i < m_sentrel->size(); ++i) {
        const QJsonObject keyValue = m_sentrel->at(i).at(1).toJsonObject().value("keyValue").toObject();
        if (field(keyValue, "name") == "takeover failed")
            texts << field(keyValue, "message");
    }
    return texts;
}

QStringList TestTakeoverFlow::told(const Told& since) const
{
    QStringList all = consoleErrors().mid(since.errors);
    for (const QString& text : failureWarnings(since.warnings))
        all << "reported: " + text;
    return all;
}

bool TestTakeoverFlow::waitForSessionEnd(const QString& device) const
{
    QDeadlineTimer deadline(WAIT_MS);
    while (sessions()->session(device) && !deadline.hasExpired())
        QTest::qWait(20);
    return !sessions()->session(device);
}

void TestTakeoverFlow::startResults_data()
{
    QTest::addColumn<QByteArray>("rule");     // the device's answer to start_loxi; empty: a willing device
    QTest::addColumn<QStringList>("viewer");  // what the viewer hears after START
    QTest::addColumn<QString>("failure");     // shown in the console and reported; empty: none

    const auto answer = [](const char* status) {
        return QByteArray(R"({"device": "TOKEN", "on": "start_loxi", "body": {"loxi_status": ")") + status +
               R"(", "session_key": "${session_key}", "loxi_token": "${loxi_token}", "loxi_protocol_ver": "1.0"}})";
    };
    const QString unexpected = "Takeover failed. An unexpected error occurred.";
    QTest::addRow("approving, then ready") << QByteArray() << QStringList{"APPROVAL_WAIT:60", "CONNECT:LOXI"}
                                           << QString();
    QTest::addRow("ok") << answer("ok") << QStringList{} << QString();
    QTest::addRow("OK") << answer("OK") << QStringList{} << QString();
    QTest::addRow("busy") << answer("busy") << QStringList{} << "Takeover failed. The specified device is busy.";
    QTest::addRow("denied") << answer("denied") << QStringList{}
                            << "This device is configured to reject remote connections";
    QTest::addRow("error") << answer("error") << QStringList{} << unexpected;
    QTest::addRow("unknown word") << answer("maybe") << QStringList{} << unexpected;
    QTest::addRow("error answer with payload")
        << QByteArray(R"({"device": "TOKEN", "on": "start_loxi", "answer": "error", "body": {"loxi_status": "busy"}})")
        << QStringList{} << unexpected;
    QTest::addRow("error answer without payload")
        << QByteArray(R"({"device": "TOKEN", "on": "start_loxi", "answer": "bare-error", "condition": "item-not-found"})")
        << QStringList{} << unexpected;
    QTest::addRow("no answer") << QByteArray(R"({"device": "TOKEN", "on": "start_loxi", "answer": "none"})")
                               << QStringList{} << unexpected;
    // Another session's answer is not this one's verdict; the guard ends the wait.
    QTest::addRow("wrong key")
        << QByteArray(R"({"device": "TOKEN", "on": "start_loxi", "body": {"loxi_status": "ok", "session_key": "{other}"}})")
        << QStringList{} << unexpected;
}

void TestTakeoverFlow::startResults()
{
    QFETCH(QByteArray, rule);
    QFETCH(QStringList, viewer);
    QFETCH(QString, failure);
    const QString device = freshDevice();
    if (!rule.isEmpty())
        setRule(rule.replace("TOKEN", device.toUtf8()));
    const Told since = mark();
    const int recordsFrom = m_sim->records().size();
    testsupport::LogCapture log;

    const QString uuid = takeover(device);
    QVERIFY(!uuid.isEmpty());
    const QString sessionKey = sessions()->session(device)->sessionKey;
    const QString startedLink = sessions()->session(device)->link.link;
    const QJsonObject start = m_sim->waitFor(
        [](const QJsonObject& r) { return field(r, "event") == "received" && field(r, "command") == "start_loxi"; },
        recordsFrom);
    QVERIFY(!start.isEmpty());
    // STUN servers only, the host settings with their types, this session's key.
    const QJsonObject body = start.value("json").toObject();
    QCOMPARE(body.value("ice_servers").toArray(), QJsonArray{"stun://127.0.0.1:3478"});
    QCOMPARE(body.value("session_key").toString(), sessionKey);
    QCOMPARE(body.value("morva_user"), QJsonValue("Nora Tech"));
    QCOMPARE(body.value("verbose_level"), QJsonValue(0));
    QCOMPARE(body.value("enable_vp9"), QJsonValue(false));
    QVERIFY(!body.contains("udp_port_min"));

    if (failure.isEmpty()) {
        QTRY_VERIFY_WITH_TIMEOUT(heard(uuid).size() >= 1 + viewer.size(), WAIT_MS);
        QStringList expected = viewer;
        expected.replaceInStrings("LOXI", m_sim->loxiToken(device));
        QCOMPARE(heard(uuid).first(), "START:" + startedLink);
        QCOMPARE(heard(uuid).mid(1, viewer.size()), expected);
        QCOMPARE(told(since), QStringList{});
        sessions()->onClosingSession(device);
        QVERIFY(waitForSessionEnd(device));
    } else {
        QVERIFY(waitForSessionEnd(device));
        QCOMPARE(told(since), failureTold(failure));
        // No viewer was started, and the device shows what its presence says again.
        QVERIFY(transcript(uuid).isEmpty());
        int status = -1;
        QVERIFY(window()->deviceCurrentStatus(device, status));
        QCOMPARE(status, window()->deviceInfo(device).presenceMark);
    }
    // The link's query carries the TURN credentials: the log shows it masked.
    for (const QtMsgType type : {QtDebugMsg, QtInfoMsg, QtWarningMsg}) {
        QCOMPARE(log.count(type, "turnsecret"), 0);
        QCOMPARE(log.count(type, "params="), 0);
    }
    if (failure.isEmpty())
        QVERIFY(log.count(QtDebugMsg, "characters masked>") > 0);
}

void TestTakeoverFlow::statusCommands_data()
{
    QTest::addColumn<QByteArray>("status");  // the status command's body
    QTest::addColumn<bool>("beforeAuth");    // sent before the viewer has connected
    QTest::addColumn<QStringList>("viewer"); // what the viewer hears after APPROVAL_WAIT
    QTest::addColumn<QString>("failure");

    const auto send = [](const char* status, const char* reason) {
        return QByteArray(R"({"loxi_status": ")") + status + R"(", "status_reason": ")" + reason +
               R"(", "session_key": "${session_key}", "loxi_token": "${loxi_token}"})";
    };
    const QString unexpected = "Takeover failed. An unexpected error occurred.";
    QTest::addRow("ready") << send("ready", "approved") << false << QStringList{"CONNECT:LOXI"} << QString();
    QTest::addRow("ready by rules") << send("ready", "by_rules") << false << QStringList{"CONNECT:LOXI"} << QString();
    QTest::addRow("READY") << send("READY", "") << false << QStringList{"CONNECT:LOXI"} << QString();
    QTest::addRow("ready before the viewer connects") << send("ready", "approved") << true
                                                      << QStringList{"CONNECT:LOXI"} << QString();
    QTest::addRow("restart") << send("restart", "") << false << QStringList{"RECONNECT:"} << QString();
    QTest::addRow("denied by the user") << send("denied", "by_user") << false << QStringList{"APPROVAL_DENY:"}
                                        << QString();
    QTest::addRow("denied by_timeout") << send("denied", "by_timeout") << false
                                       << QStringList{"APPROVAL_DENY_BY_TIMEOUT:"} << QString();
    QTest::addRow("denied BY_TIMEOUT") << send("denied", "BY_TIMEOUT") << false << QStringList{"APPROVAL_DENY:"}
                                       << QString();
    QTest::addRow("busy") << send("busy", "") << false << QStringList{"CLOSE:"}
                          << "Takeover failed. The specified device is busy.";
    QTest::addRow("start") << send("start", "") << false << QStringList{"CLOSE:"} << unexpected;
    // Ignored: the "restart" sent after it is the first thing the viewer hears.
    QTest::addRow("wrong key")
        << QByteArray(R"({"loxi_status": "ready", "session_key": "{other}", "loxi_token": "${loxi_token}"})") << false
        << QStringList{"RECONNECT:"} << QString();
}

void TestTakeoverFlow::statusCommands()
{
    QFETCH(QByteArray, status);
    QFETCH(bool, beforeAuth);
    QFETCH(QStringList, viewer);
    QFETCH(QString, failure);
    const QString device = freshDevice();
    const QByteArray deviceText = device.toUtf8();
    const QByteArray approving = R"({"loxi_status": "approving", "timeout": 30, "session_key": "${session_key}"})";
    QByteArray rule = R"({"device": ")" + deviceText + R"(", "on": "start_loxi", "body": )" + approving;
    if (beforeAuth)
        rule += R"(, "then": [{"send": "loxi_status", "body": )" + status + "}]";
    setRule(rule + "}");
    const Told since = mark();

    const QString uuid = takeover(device);
    QVERIFY(!uuid.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(heard(uuid).mid(1, 1), QStringList{"APPROVAL_WAIT:30"}, WAIT_MS);
    if (!beforeAuth) {
        m_sim->script(R"({"device": ")" + deviceText + R"(", "send": "loxi_status", "body": )" + status + "}");
        if (QTest::currentDataTag() == QLatin1String("wrong key"))
            m_sim->script(R"({"device": ")" + deviceText +
                          R"(", "send": "loxi_status", "body": {"loxi_status": "restart", "session_key": "${session_key}"}})");
    }
    QStringList expected = viewer;
    expected.replaceInStrings("LOXI", m_sim->loxiToken(device));
    QTRY_VERIFY_WITH_TIMEOUT(heard(uuid).size() >= 2 + expected.size(), WAIT_MS);
    QCOMPARE(heard(uuid).mid(2, expected.size()), expected);
    if (failure.isEmpty()) {
        QVERIFY(sessions()->session(device));
        QCOMPARE(told(since), QStringList{});
        sessions()->onClosingSession(device);
    } else {
        QCOMPARE(told(since), failureTold(failure));
    }
    QVERIFY(waitForSessionEnd(device));
}

void TestTakeoverFlow::checkResults_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QByteArray>("answer"); // the device's check_point answer body; empty: an error answer
    QTest::addColumn<QString>("viewer");    // the scheme the viewer is started with; empty: none
    QTest::addColumn<QString>("failure");

    const QString outdated = "The remote client is outdated. Please update.";
    QTest::addRow("older viewer asked for") << "qel" << QByteArray(R"({"conn_type": "fenn"})") << "fenn" << QString();
    QTest::addRow("qel without conn_type, for a fenn link")
        << "fenn" << QByteArray(R"({"loxi_protocol_ver": "1.0", "features": {"qel": "1.0"}})") << "qel" << QString();
    QTest::addRow("without a Loxi version")
        << "fenn" << QByteArray(R"({"features": {"qel": "1.0"}})") << "" << outdated;
    QTest::addRow("newer device") << "qel" << QByteArray(R"({"conn_type": "qel", "loxi_protocol_ver": "2.0"})")
                                  << "qel" << QString();
    QTest::addRow("older major") << "qel" << QByteArray(R"({"conn_type": "qel", "loxi_protocol_ver": "0.5"})")
                                 << "" << outdated;
    QTest::addRow("unreadable version") << "qel" << QByteArray(R"({"conn_type": "qel", "loxi_protocol_ver": "x"})")
                                        << "" << outdated;
    QTest::addRow("error answer") << "qel" << QByteArray() << "" << "Takeover failed. Specified device is not ready";
}

void TestTakeoverFlow::checkResults()
{
    QFETCH(QString, scheme);
    QFETCH(QByteArray, answer);
    QFETCH(QString, viewer);
    QFETCH(QString, failure);
    const QString device = freshDevice();
    const QByteArray deviceText = device.toUtf8();
    if (answer.isEmpty())
        setRule(R"({"device": ")" + deviceText + R"(", "on": "check_point", "answer": "error"})");
    else
        setRule(R"({"device": ")" + deviceText + R"(", "on": "check_point", "body": )" + answer + "}");
    setRule(R"({"device": ")" + deviceText +
            R"(", "on": "start_loxi", "body": {"loxi_status": "ok", "session_key": "${session_key}"}})");
    const Told since = mark();

    const QString uuid = takeover(device, scheme);
    QVERIFY(!uuid.isEmpty());
    if (viewer.isEmpty()) {
        QVERIFY(waitForSessionEnd(device));
        QCOMPARE(told(since), failureTold(failure));
        QVERIFY(transcript(uuid).isEmpty());
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(!transcript(uuid).isEmpty(), WAIT_MS);
    QVERIFY2(transcript(uuid).first().startsWith("START:" + viewer + "://"), qPrintable(transcript(uuid).first()));
    QCOMPARE(told(since), QStringList{});
    sessions()->onClosingSession(device);
    QVERIFY(waitForSessionEnd(device));
}

void TestTakeoverFlow::openLinkFailures_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<bool>("invalidLink"); // also reported as "invalid link", with the link masked

    QTest::addRow("not a link") << "qel://nothing-here?params=dHVybj1zZWNyZXQ="
                                << "Current version of Tarvex Remote Desktop doesn't support the format of TakeOver "
                                   "link provided. Please update Tarvex Remote Control or contact your administrator."
                                << true;
    QTest::addRow("unknown device") << linkFor("qel", "ffffffffffffffffffffffffffffffff", "x")
                                    << "Takeover failed. Company does not contain specified device." << false;
}

void TestTakeoverFlow::openLinkFailures()
{
    QFETCH(QString, link);
    QFETCH(QString, failure);
    QFETCH(bool, invalidLink);
    const Told since = mark();
    Q_EMIT window()->openFennLink(link, QString());
    QTRY_COMPARE(told(since), failureTold(failure));
    QVERIFY(sessions()->sessions().isEmpty());
    QStringList invalid;
    for (int i = since.warnings; i < m_sentrel->size(); ++i) {
        const QJsonObject keyValue = m_sentrel->at(i).at(1).toJsonObject().value("keyValue").toObject();
        if (field(keyValue, "name") == "invalid link")
            invalid << field(keyValue, "message");
    }
    // A link's query carries TURN credentials: never in telemetry.
    QCOMPARE(invalid, invalidLink ? QStringList{"qel://nothing-here?<23 characters masked>"} : QStringList{});
}

// A system without the newer viewer refuses qel links before any session exists.
void TestTakeoverFlow::qelNotSupported()
{
    TakeoverFlow olderOnly(*window(), *sessions(), *m_app.settings(),
                           {m_app.supportedViewerProtocols(), false, TakeoverMessenger::Timeouts::configured()});
    const QString device = freshDevice();
    // As the row's button leaves it.
    window()->filterModel()->updateCurrentStatus(device, 3);
    const Told since = mark();
    olderOnly.openFennLink(linkOf(device), device);
    QTRY_COMPARE(told(since), failureTold("Takeover failed. New remote control not supported"));
    QVERIFY(!sessions()->session(device));
    // The row is as it was before the click.
    QCOMPARE(rowStatus(device), window()->deviceInfo(device).presenceMark);
}

void TestTakeoverFlow::refusalGivesTheClickedRowBack_data()
{
    QTest::addColumn<bool>("listed");       // the device the link names is in the list
    QTest::addColumn<int>("linkedStatus");  // its row's status; -1: what its presence says
    QTest::addColumn<bool>("portHeld");     // another program holds the viewers' port
    QTest::addColumn<int>("turnPassword");  // characters of a TURN password the portal adds
    QTest::addColumn<QString>("failure");   // what the technician is told ("%1": the port)

    QTest::addRow("another device, in session")
        << true << 4 << false << 0 << "Takeover failed. Specified device is not ready";
    QTest::addRow("another device, port held")
        << true << -1 << true << 0
        << "Takeover is not possible: another program uses the local port %1 through which the viewer reaches this "
           "application. Close that program and try again.";
    QTest::addRow("another device, link too long for the viewer")
        << true << -1 << false << remote::ipc::IpcFrameBuffer::DEFAULT_MESSAGE_LIMIT
        << "Takeover failed. An unexpected error occurred.";
    QTest::addRow("device not in the company")
        << false << -1 << false << 0 << "Takeover failed. Company does not contain specified device.";
}

// The portal's link may name another device than the row the technician
// clicked: a refused takeover gives the clicked row its status back and leaves
// the other device's row as it was.
void TestTakeoverFlow::refusalGivesTheClickedRowBack()
{
    QFETCH(bool, listed);
    QFETCH(int, linkedStatus);
    QFETCH(bool, portHeld);
    QFETCH(int, turnPassword);
    QFETCH(QString, failure);
    const QString clicked = freshDevice();
    const QString linked = listed ? freshDevice() : QStringLiteral("ffffffffffffffffffffffffffffff01");
    if (linkedStatus >= 0)
        window()->filterModel()->updateCurrentStatus(linked, linkedStatus);
    const int linkedBefore = rowStatus(linked);
    QString turnParams = TURN_PARAMS;
    if (turnPassword > 0)
        turnParams += ",turn:127.0.0.1:3478+[kestrane|" + QString(turnPassword, 'a') + "]";
    const QString link = linkFor("qel", linked, listed ? m_sim->loxiToken(linked) : QStringLiteral("x"), turnParams);

    // Sessions of their own, whose viewers' port another program may hold.
    QTcpServer holder;
    if (portHeld)
        QVERIFY(holder.listen(QHostAddress::LocalHost));
    remote::ipc::IpcTcpServer server;
    server.port = portHeld ? holder.serverPort() : testsupport::freeTcpPort();
    ConsoleHost host(*window());
    ViewerSessions own(&server, host);
    connect(&own, &ViewerSessions::sigDeviceCurrentStatusChanged, window(),
            &AssistantWindow::onDeviceCurrentStatusChanged);
    TakeoverFlow flow(*window(), own, *m_app.settings(),
                      {m_app.supportedViewerProtocols(), true, TakeoverMessenger::Timeouts::configured()});

    // As the row's button leaves it.
    window()->filterModel()->updateCurrentStatus(clicked, 3);
    const Told since = mark();
    flow.openFennLink(link, clicked);
    QTRY_COMPARE(told(since), portHeld ? QStringList{failure.arg(holder.serverPort())} : failureTold(failure));
    QVERIFY(own.sessions().isEmpty());
    QCOMPARE(rowStatus(clicked), window()->deviceInfo(clicked).presenceMark);
    QCOMPARE(rowStatus(linked), linkedBefore);
}

// A link for another device than the clicked row takes that device over: its
// row shows the session, and the clicked one is as it was.
void TestTakeoverFlow::linkForAnotherDevice()
{
    const QString clicked = freshDevice();
    const QString linked = freshDevice();
    window()->filterModel()->updateCurrentStatus(clicked, 3);
    const Told since = mark();
    Q_EMIT window()->openFennLink(linkOf(linked), clicked);
    QTRY_VERIFY(sessions()->session(linked));
    const QString uuid = sessions()->session(linked)->uuid;
    // No viewer outlives the case, also when a check fails.
    auto end = qScopeGuard([&] {
        sessions()->onClosingSession(linked);
        waitForSessionEnd(linked);
    });
    QCOMPARE(rowStatus(linked), 3);
    QCOMPARE(rowStatus(clicked), window()->deviceInfo(clicked).presenceMark);
    QVERIFY(!sessions()->session(clicked));
    QTRY_COMPARE_WITH_TIMEOUT(heard(uuid).size(), 3, WAIT_MS); // START, APPROVAL_WAIT, CONNECT
    end.dismiss();
    sessions()->onClosingSession(linked);
    QVERIFY(waitForSessionEnd(linked));
    QCOMPARE(told(since), QStringList{});
}

void TestTakeoverFlow::linkAtTheChannelsCap_data()
{
    QTest::addColumn<int>("bytes");         // of the message that would give the viewer the link
    QTest::addColumn<QByteArray>("check");  // the device's check_point answer; empty: its usual one
    QTest::addColumn<QStringList>("asked"); // what the device is asked
    QTest::addColumn<bool>("carried");      // the viewer is given the link

    // The older viewer's scheme is one letter longer than the newer one's, and
    // the device may ask for either.
    constexpr int cap = remote::ipc::IpcFrameBuffer::DEFAULT_MESSAGE_LIMIT;
    const QByteArray older(R"({"conn_type": "fenn"})");
    QTest::addRow("just under the cap") << cap - 1 << older << QStringList{"check_point"} << true;
    QTest::addRow("newer viewer, under the cap for the older one")
        << cap - 2 << QByteArray() << QStringList{"check_point", "start_loxi"} << true;
    QTest::addRow("at the cap") << cap << QByteArray() << QStringList{} << false;
    QTest::addRow("at the cap once the device asks for the older viewer") << cap << older << QStringList{} << false;
}

// A link as long as a portal setting can make it: one the viewer could not be
// sent is refused before the device is asked to start anything, the
// technician is told, and the row is as it was.
void TestTakeoverFlow::linkAtTheChannelsCap()
{
    QFETCH(int, bytes);
    QFETCH(QByteArray, check);
    QFETCH(QStringList, asked);
    QFETCH(bool, carried);
    const QString token = freshDevice();
    const QString scheme = check.isEmpty() ? QStringLiteral("qel") : QStringLiteral("fenn");
    if (!check.isEmpty())
        setRule(R"({"device": ")" + token.toUtf8() + R"(", "on": "check_point", "body": )" + check + "}");

    // A long TURN entry brings the link near the size; host labels make it exact.
    const int osType = window()->deviceInfo(token).osType;
    const QString loxiToken = m_sim->loxiToken(token);
    const int shortest = startMessageBytes(linkFor("qel", token, loxiToken), osType, scheme);
    const int entry = (bytes - shortest - 120) / 4 * 3;
    const QString turnParams = TURN_PARAMS + ",turn:127.0.0.1:3478+[kestrane|" + QString(entry, 'a') + "]";
    const int padded = startMessageBytes(linkFor("qel", token, loxiToken, turnParams), osType, scheme);
    QVERIFY2(bytes - padded >= 2 && bytes - padded <= 200, qPrintable(QString::number(bytes - padded)));
    const QString link =
        linkFor("qel", token, loxiToken, turnParams, hostLabels(bytes - padded) + QStringLiteral("acme.morva.test"));
    QCOMPARE(startMessageBytes(link, osType, scheme), bytes);

    window()->filterModel()->updateCurrentStatus(token, 3);
    const Told since = mark();
    const int recordsFrom = m_sim->records().size();
    testsupport::LogCapture log;
    QSignalSpy statuses(sessions(), &ViewerSessions::sigDeviceCurrentStatusChanged);
    Q_EMIT window()->openFennLink(link, token);
    QVERIFY(statuses.wait(WAIT_MS));
    const FennSession* session = sessions()->session(token);
    const QString uuid = session ? session->uuid : QString();
    const auto isCommand = [&token](const QJsonObject& record) {
        return field(record, "event") == "received" && field(record, "device") == token &&
               QStringList{"get", "set"}.contains(field(record, "type"));
    };
    const auto commands = [&] {
        QStringList words;
        for (const QJsonObject& record : m_sim->records().mid(recordsFrom)) {
            if (isCommand(record))
                words << field(record, "command");
        }
        return words;
    };
    if (carried) {
        QVERIFY(!uuid.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!heard(uuid).isEmpty(), WAIT_MS);
        QCOMPARE(heard(uuid).first().toUtf8().size(), bytes);
        QCOMPARE(heard(uuid).first(), "START:" + sessions()->session(token)->link.link);
        QCOMPARE(told(since), QStringList{});
        QTRY_COMPARE_WITH_TIMEOUT(commands(), asked, WAIT_MS);
        sessions()->onClosingSession(token);
        QVERIFY(waitForSessionEnd(token));
        return;
    }
    QVERIFY(waitForSessionEnd(token));
    QTRY_COMPARE(told(since), failureTold("Takeover failed. An unexpected error occurred."));
    QCOMPARE(log.count(QtWarningMsg, "characters refused: the viewer's channel can not carry it"), 1);
    // No viewer was started.
    QCOMPARE(log.count(QtDebugMsg, "STATUS_TRACE: >< startViewer("), 0);
    QCOMPARE(rowStatus(token), window()->deviceInfo(token).presenceMark);
    // Nothing else reaches the device in the time an answer would take.
    const auto other = [&](const QJsonObject& record) {
        return isCommand(record) && !asked.contains(field(record, "command"));
    };
    QVERIFY(m_sim->waitFor(other, recordsFrom, 300).isEmpty());
    QCOMPARE(commands(), asked);
}

// Statuses that come before the device has answered "start_loxi": no viewer runs yet to be told.
void TestTakeoverFlow::statusBeforeTheStartAnswer_data()
{
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QString>("failure");
    QTest::addRow("denied") << QByteArray("denied") << "Takeover was denied by the remote user";
    QTest::addRow("ready") << QByteArray("ready") << "Takeover failed. An unexpected error occurred.";
}

void TestTakeoverFlow::statusBeforeTheStartAnswer()
{
    QFETCH(QByteArray, status);
    QFETCH(QString, failure);
    const QString device = freshDevice();
    setRule(R"({"device": ")" + device.toUtf8() + R"(", "on": "start_loxi", "answer": "none", )"
            R"("then": [{"send": "loxi_status", "body": {"loxi_status": ")" + status +
            R"(", "session_key": "${session_key}", "loxi_token": "${loxi_token}"}}]})");
    const Told since = mark();
    const QString uuid = takeover(device);
    QVERIFY(!uuid.isEmpty());
    QVERIFY(waitForSessionEnd(device));
    QCOMPARE(told(since), failureTold(failure));
    QVERIFY(transcript(uuid).isEmpty());
}

// The older viewer program of this build: no start command to the device, the
// viewer signs in to the device and reports it.
void TestTakeoverFlow::fennLinkRunsTheOlderViewer()
{
    const QString device = freshDevice();
    setRule(R"({"device": ")" + device.toUtf8() + R"(", "on": "check_point", "body": {"conn_type": "fenn"}})");
    sessions()->setViewerFolder(QStringLiteral(VIEWER_FOLDER));
    const auto doubles = qScopeGuard([this] { sessions()->setViewerFolder(QStringLiteral(VIEWER_DOUBLE_FOLDER)); });
    testsupport::LogCapture log;
    const int recordsFrom = m_sim->records().size();
    const Told since = mark();
    QVERIFY(!takeover(device, "fenn").isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(log.count(QtDebugMsg, "Received command: FENN_AUTH_SUCCEEDED"), 1, WAIT_MS);
    QCOMPARE(sessions()->session(device)->state, int(FennSession::Started));
    QVERIFY(m_sim->waitFor([](const QJsonObject& r) { return field(r, "command") == "start_loxi"; }, recordsFrom, 0)
                .isEmpty());
    sessions()->onClosingSession(device);
    QVERIFY(waitForSessionEnd(device));
    // The viewer's runner goes once its process has ended.
    QTRY_VERIFY_WITH_TIMEOUT(!sessions()->findChild<FennViewer::Runner*>(), WAIT_MS);
    QCOMPARE(told(since), QStringList{});
}

// A device whose session runs: the viewer is shown, nothing else happens.
void TestTakeoverFlow::openSessionIsShown()
{
    const QString device = freshDevice();
    const QString uuid = takeover(device);
    QTRY_COMPARE_WITH_TIMEOUT(heard(uuid).size(), 3, WAIT_MS); // START, APPROVAL_WAIT, CONNECT
    const int recordsFrom = m_sim->records().size();
    Q_EMIT window()->openFennLink(linkOf(device), device);
    QTRY_COMPARE_WITH_TIMEOUT(heard(uuid).value(3), "SHOW:", WAIT_MS);
    QCOMPARE(sessions()->session(device)->uuid, uuid);
    // No new check of the device.
    QVERIFY(m_sim->waitFor([](const QJsonObject& r) { return field(r, "command") == "check_point"; }, recordsFrom, 300)
                .isEmpty());

    // In session (4) without a session of this controller: not ready.
    sessions()->onClosingSession(device);
    QVERIFY(waitForSessionEnd(device));
    window()->filterModel()->updateCurrentStatus(device, 4);
    const Told since = mark();
    Q_EMIT window()->openFennLink(linkOf(device), device);
    QTRY_COMPARE(told(since), failureTold("Takeover failed. Specified device is not ready"));
    QVERIFY(!sessions()->session(device));
}

// A device that never answers check_point is not ready; it is not blocked for the next try.
void TestTakeoverFlow::silentDeviceCanBeTakenOverAgain()
{
    const QString device = freshDevice();
    setRule(R"({"device": ")" + device.toUtf8() + R"(", "on": "check_point", "answer": "none"})");
    const Told since = mark();
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!takeover(device).isEmpty());
    QVERIFY(waitForSessionEnd(device));
    QVERIFY(timer.elapsed() >= COMMAND_TIMEOUT_MS - 100);
    QCOMPARE(told(since), failureTold("Takeover failed. Specified device is not ready"));

    setRule(R"({"device": ")" + device.toUtf8() + R"(", "on": "check_point", "body": {"loxi_protocol_ver": "1.0"}})");
    const QString uuid = takeover(device);
    QTRY_COMPARE_WITH_TIMEOUT(heard(uuid).mid(1),
                              (QStringList{"APPROVAL_WAIT:60", "CONNECT:" + m_sim->loxiToken(device)}), WAIT_MS);
    sessions()->onClosingSession(device);
    QVERIFY(waitForSessionEnd(device));
}

// No client of the login reaches the device's company: no verdict would ever
// come, so the session's guard ends it.
void TestTakeoverFlow::deviceWithoutCompanyClient()
{
    const QString device = QStringLiteral("0e15e0e15e0e15e0e15e0e15e0e15e01");
    const Told since = mark();
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!takeover(device).isEmpty());
    QVERIFY(waitForSessionEnd(device));
    QVERIFY(timer.elapsed() >= COMMAND_TIMEOUT_MS);
    QCOMPARE(told(since), failureTold("Takeover failed. Specified device is not ready"));
}

// The list has the token in upper case; the device's answers come from its lower-case address.
void TestTakeoverFlow::tokenCaseOfTheServer()
{
    const QString device = token(m_tokens.size() - 1).toUpper();
    const QString uuid = takeover(device);
    QVERIFY(!uuid.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(heard(uuid).mid(1),
                              (QStringList{"APPROVAL_WAIT:60", "CONNECT:" + m_sim->loxiToken(device.toLower())}),
                              WAIT_MS);
    sessions()->onClosingSession(device);
    QVERIFY(waitForSessionEnd(device));
}

// A viewer that gives up waiting for the remote user makes the device drop the request.
void TestTakeoverFlow::approvalCancelReachesTheDevice()
{
    const QString device = freshDevice();
    setRule(R"({"device": ")" + device.toUtf8() +
            R"(", "on": "start_loxi", "body": {"loxi_status": "approving", "timeout": 30, "session_key": "${session_key}"}})");
    qputenv("VIEWER_DOUBLE_SCRIPT", "APPROVAL_WAIT=>APPROVAL_CANCEL:");
    const int recordsFrom = m_sim->records().size();
    const QString uuid = takeover(device);
    QVERIFY(!uuid.isEmpty());
    const QString key = sessions()->session(device)->sessionKey;
    const QJsonObject cancel = m_sim->waitFor(
        [](const QJsonObject& r) { return field(r, "event") == "received" && field(r, "command") == "action_loxi"; },
        recordsFrom);
    QCOMPARE(cancel.value("json").toObject(),
             (QJsonObject{{"action", "approval_cancel"}, {"session_key", key}, {"morva_user", "Nora Tech"}}));
    QCOMPARE(field(cancel, "device"), device);
    sessions()->onClosingSession(device);
    QVERIFY(waitForSessionEnd(device));
}

void TestTakeoverFlow::linkFromAnotherStart_data()
{
    QTest::addColumn<QString>("address"); // the first label of the link's address; empty: the device's token
    QTest::addRow("address names the device") << "";
    QTest::addRow("address other than the link's token") << "dev7f3a";
}

// A link handed over by another start: the console takes over the device the
// link's token names, as a click on the same link would, with a fresh link.
void TestTakeoverFlow::linkFromAnotherStart()
{
    QFETCH(QString, address);
    const QString device = token(0);
    QString link = linkFor("qel", device, "x");
    if (!address.isEmpty())
        link.replace("://" + device + ".", "://" + address + ".");
    const QVariant asked(QVariantList{"runTakeover", device, ""});
    const auto askedCount = [&] {
        return window()->engine()->rootObjects().first()->property("calls").toList().count(asked);
    };
    const int before = askedCount();
    m_app.openFennLinkDelayed(link, QString());
    QTRY_COMPARE(askedCount(), before + 1);
    QVERIFY(window()->pendingLink().isEmpty());
    QVERIFY(!sessions()->session(device));
}

// A whole session as the collectors receive it: each change of its status and
// of its authentication, the connection and its end in Sentrel, one report.
void TestTakeoverFlow::sessionTelemetryAtTheCollector()
{
    testsupport::HttpTestServer collector;
    collector.start();
    auto& audit = telemetry::audit::AuditLogger::instance();
    auto& sentrel = telemetry::sentrel::SentrelLogger::instance();
    audit.applyOptions({{"url", collector.url("/v1/add").toString()}, {"enabled", true}, {"dbg_force_timer_interval", 50}});
    sentrel.applyOptions({{"url", collector.url("/eventlogcollector/insert").toString()},
                          {"token", "5d0c7e2a91b34f6e8a27c4d9e0f1b3a6"},
                          {"enabled", true}});
    const auto unplug = qScopeGuard([&] {
        audit.applyOptions({{"url", ""}});
        sentrel.applyOptions({{"url", ""}});
    });
    // The technician closes the viewer once it shows the desktop: it says so,
    // reports the lost connection and leaves. (SHOW stands in for the click.)
    qputenv("VIEWER_DOUBLE_SCRIPT", "CONNECT=>STATUS:{\"statusCode\": 3}\n"
                                    "CONNECT=>STATUS:{\"statusCode\": 4}\n"
                                    "SHOW=>ABOUT_TO_CLOSE:0\n"
                                    "SHOW=>STATUS:{\"statusCode\": 5, \"errorCode\": 0, \"framesReceived\": 240}\n"
                                    "SHOW=>!exit 0");
    testsupport::LogCapture log;
    const QString device = freshDevice();
    const QString uuid = takeover(device);
    QVERIFY(!uuid.isEmpty());
    SessionStatusTracker* tracker = m_app.statusTracker();
    QVERIFY(tracker);
    QTRY_VERIFY_WITH_TIMEOUT(tracker->record(uuid) && tracker->record(uuid)->status == 14, WAIT_MS);
    sessions()->onShowViewerWindow(device);
    QVERIFY(waitForSessionEnd(device));
    QCOMPARE(tracker->record(uuid), nullptr);

    // What reached the collectors about this session, in order.
    const auto received = [&] {
        QStringList records;
        for (const testsupport::HttpRequest& request : collector.requests()) {
            for (const QJsonValue& value : QJsonDocument::fromJson(request.body).array()) {
                const QJsonObject event = value.toObject();
                if (request.path() == "/v1/add") {
                    const QJsonObject extraInfo = event.value("extraInfo").toObject();
                    if (extraInfo.value("takeoverSessionId").toObject().value("raw").toString() != uuid)
                        continue;
                    const int action = event.value("actionType").toInt();
                    const QJsonObject newValue = event.value("newValue").toObject();
                    const QString text = action == 10004 ? extraInfo.value("takeoverSessionStatus").toObject().value("value").toString()
                                         : action == 10001 ? newValue.value("authStatus").toString()
                                                           : newValue.value("sessionStatus").toString();
                    records << QString::number(action) + " " + text;
                } else {
                    const QJsonObject keyValue = event.value("keyValue").toObject();
                    const QString name = field(keyValue, "name");
                    if (field(keyValue, "session_id") == uuid &&
                        QStringList{"connected", "session suspended", "disconnected"}.contains(name))
                        records << "sentrel " + name;
                }
            }
        }
        return records;
    };
    const QStringList auditRecords{"10003 Starting",
                                   "10003 Authenticating",
                                   "10001 Waiting approval",
                                   "10001 Allowed By User",
                                   "10003 Authenticated",
                                   "10003 Connecting",
                                   "10003 Connected",
                                   "10003 Finished",
                                   "10004 Finished"};
    QTRY_COMPARE_WITH_TIMEOUT(received().filter(QRegularExpression("^1000")), auditRecords, WAIT_MS);
    QTRY_COMPARE_WITH_TIMEOUT(received().filter("sentrel "),
                              (QStringList{"sentrel connected", "sentrel session suspended", "sentrel disconnected"}),
                              WAIT_MS);
    for (const testsupport::HttpRequest& request : collector.requests())
        QVERIFY(!request.body.contains("turnsecret"));

    for (const char* line : {"Transition: Undefined -> Offline; errorCode: 0",
                             "Transition: StatusAuthenticating -> AuthWaitingForApproval; errorCode: 0",
                             "Transition: AuthWaitingForApproval -> AuthAllowed; errorCode: 0",
                             "Transition: StatusConnected -> StatusFinished; errorCode: 0",
                             "Transition: StatusFinished -> StatusDisconnected; errorCode: 0",
                             "Transition: StatusDisconnected -> StatusDisconnected; errorCode: 0"})
        QVERIFY2(log.count(QtDebugMsg, line) >= 1, line);
}


// Logout ends the takeovers still waiting for their devices: a device that
// answers afterwards starts nothing, no guard fires later, and the signed-out
// console shows nothing.
void TestTakeoverFlow::logoutEndsWaitingTakeovers()
{
    const QString device = freshDevice();
    setRule(R"({"device": ")" + device.toUtf8() + R"(", "on": "check_point", "answer": "none"})");
    const Told since = mark();
    const int recordsFrom = m_sim->records().size();
    QVERIFY(!takeover(device).isEmpty());
    window()->onJsEvent("UserLoggedOut", QString());
    QVERIFY(!sessions()->session(device));

    Q_EMIT window()->checkConnectionResult(device, Reachable, QJsonObject{{"loxi_protocol_ver", "1.0"}});
    // Past the time the session's guard would have fired.
    QTest::qWait(COMMAND_TIMEOUT_MS + 3000);
    QCOMPARE(told(since), QStringList());
    QVERIFY(!sessions()->session(device));
    QVERIFY(sessions()->findChildren<FennViewer::Runner*>().isEmpty());
    for (const QJsonObject& record : m_sim->records().mid(recordsFrom))
        QVERIFY(field(record, "command") != "start_loxi");
}

int main(int argc, char* argv[])
{
    testsupport::TestHome home;
    const QString transcripts = home.path() + QStringLiteral("/transcripts");
    QDir().mkpath(transcripts);
    qputenv("VIEWER_DOUBLE_TRANSCRIPTS", transcripts.toUtf8());
    qputenv("KESTRANE_IPC_PORT", QByteArray::number(testsupport::freeTcpPort()));
    qputenv("KESTRANE_TAKEOVER_TIMEOUTS_MS", QByteArray::number(COMMAND_TIMEOUT_MS) + ',' +
                                                 QByteArray::number(COMMAND_TIMEOUT_MS) + ',' +
                                                 QByteArray::number(COMMAND_TIMEOUT_MS));
    qputenv("KESTRANE_CONSOLE_URL",
            QUrl::fromLocalFile(QStringLiteral(TEST_DOCUMENTS "/recording.qml")).toString().toUtf8());
    qputenv("KESTRANE_FIRST_UPDATE_CHECK_MS", "3600000");
    SingleApplication app(QStringLiteral("tst_takeoverflow"), argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestTakeoverFlow test(app, transcripts);
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_takeoverflow.moc"
