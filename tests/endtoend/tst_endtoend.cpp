#include "common/constants/productconstants.h"
#include "scene.h"
#include "tests/assistant/consolepage.h"
#include "tests/assistant/kestranerun.h"
#include "tests/support/devicesim.h"
#include "tests/support/freeport.h"
#include "tests/support/portalstandin.h"
#include "tests/support/testmain.h"
#include "tests/support/vantrixsim.h"
#include "tests/support/xdisplay/xserver.h"
#include "tests/support/xmppserver.h"
#include "xmpp/client/loxixmppclientaccount.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QXmppClient.h>
#include <QXmppPresence.h>

#include <algorithm>
#include <memory>

using testsupport::DeviceSim;
using testsupport::KestraneRun;
using testsupport::XmppServer;
namespace consolepage = testsupport::consolepage;

namespace {

// Every wait is generous: the whole road runs under the sanitizers beside other tests.
constexpr int kTimeoutMs = 60000;
constexpr int kDevices = 4;
const QString COMPANY = QStringLiteral("acme");
const QSize REMOTE_SCREEN(800, 600);
// The TURN password every takeover link carries: found nowhere the programs write.
const QString TURN_PASSWORD = QStringLiteral("Wq3vTurnPass8Zk");
// A STUN server written with a user and a password, as a portal may write it.
const QString STUN_PASSWORD = QStringLiteral("Hx7pStunPass2Qm");

// The audit records of a session the technician ended: status and
// authentication changes in order, then its one report.
const QStringList FINISHED_SESSION{"10003 Starting",        "10003 Authenticating", "10001 Waiting approval",
                                   "10001 Allowed By User", "10003 Authenticated",  "10003 Connecting",
                                   "10003 Connected",       "10003 Finished",       "10004 Finished"};

bool near(QRgb pixel, const QColor& colour)
{
    return consolepage::isNear(pixel, colour, 12);
}

// A device's name as the console shows it.
QString displayName(const QJsonObject& device)
{
    const QString friendly = device.value(QStringLiteral("friendly_name")).toString();
    return friendly.isEmpty() ? device.value(QStringLiteral("name")).toString() : friendly;
}

QString viewerTitle(const QString& deviceName)
{
    return deviceName + QStringLiteral(" - ") + PRODUCT_NAME;
}

// The log files of every Ombrel that ran in this home, by name.
QStringList viewerLogs()
{
    const QDir folder(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                      QStringLiteral("/Kestrane"));
    QStringList logs;
    // Not the remoting library's logs, "Ombrel-<run>.remoting.log".
    for (const QString& name :
         folder.entryList({QStringLiteral("Ombrel-????????T??????.log")}, QDir::Files, QDir::Name)) {
        QFile file(folder.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            logs << QString::fromUtf8(file.readAll());
    }
    return logs;
}

// The log of each viewer Kestrane started, by the session id on its command line.
QMap<QString, QString> viewerSessions()
{
    static const QRegularExpression commandLine(QStringLiteral("\\] Command line: \\S+ ([0-9A-Fa-f]{32})"));
    QMap<QString, QString> sessions;
    for (const QString& log : viewerLogs()) {
        const QRegularExpressionMatch match = commandLine.match(log);
        if (match.hasMatch())
            sessions.insert(match.captured(1), log);
    }
    return sessions;
}

// True once the viewer of that session ended as a program should.
bool viewerEndedWell(const QString& session)
{
    return viewerSessions().value(session).contains(QStringLiteral("] End of the program with code 0\n"));
}

} // namespace

// The road a technician takes, every piece a real process: Kestrane and its
// console on a virtual X server, the portal stand-in (portal, sign-in and the
// telemetry collectors), Prosody, simulated devices answering over XMPP, the
// remoting simulator showing their desktops, and the Ombrel that Kestrane
// starts. The cases run in order, each going on from where the last one left.
class TestEndToEnd final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void signInThroughTheConsole();
    void deviceListShowsLivePresence();
    void takeoverShowsTheRemoteDesktop();
    void keyTypedInTheViewerReachesTheDevice();
    void closingTheViewerEndsTheSession();
    void statusForAnEndedSessionChangesNothing();
    void collectorsHoldTheSessionTelemetry();
    void signOutClosesViewersAndEndsObservation();
    void credentialsStayOutOfWhatTheProgramsWrote();

private:
    QRect console() const { return m_x.windowGeometry(PRODUCT_NAME); }
    QRgb statusPixel(int row) const;
    void keep(const QString& name, const QRect& area = {}) const;
    // Presses the takeover button of a row and waits until the device's
    // desktop shows in the viewer's window; the viewer's area on the screen.
    QRect takeOver(int row);
    bool showsRemoteDesktop(const QRect& viewer) const;
    // The device a row of the list shows (online devices by name).
    QJsonObject device(int row) const { return m_rows.at(row); }
    QString deviceName(int row) const { return displayName(device(row)); }
    QString remotingJid(int row) const;
    QList<QJsonObject> received(const QString& collector) const;
    // What a collector holds about one takeover session.
    QList<QJsonObject> sessionEvents(const QString& collector, const QString& session) const;
    // A session's audit records of status and authentication changes and its
    // report, each as its action type and status text.
    QStringList auditChanges(const QString& session) const;
    void watchCompanyClients();

    testsupport::XServer m_x;
    std::unique_ptr<XmppServer> m_server;
    std::unique_ptr<testsupport::PortalStandIn> m_portal;
    std::unique_ptr<DeviceSim> m_devices;
    testsupport::VantrixSim m_remoting;
    std::unique_ptr<KestraneRun> m_kestrane;
    QList<QJsonObject> m_rows;
    // A second resource of the company service account: it sees the presence
    // of Kestrane's company client come and go.
    std::unique_ptr<QXmppClient> m_watcher;
    QStringList m_companyPresence;
    QString m_session;
};

void TestEndToEnd::initTestCase()
{
    QDir().mkpath(QStringLiteral(ARTEFACT_DIR));
    QVERIFY2(m_x.start(1280, 900), qPrintable(m_x.error()));
    m_server = std::make_unique<XmppServer>();
    m_server->registerAccount(loxixmpp::COMPANY_SERVICE_PREFIX.toLower() + QLatin1Char('.') + COMPANY,
                              loxixmpp::DEFAULT_PASSWORD);

    // One world for the portal, the devices and their remote desktops, on the XMPP server's domain.
    testsupport::PortalStandIn::Options world;
    world.devices = kDevices;
    world.companies = 1;
    world.morvaDomain = XmppServer::domain();
    world.turnParams = QStringLiteral("stun:stunuser:") + STUN_PASSWORD +
                       QStringLiteral("@127.0.0.1:3478,turn:127.0.0.1:3478+[kestrane|") + TURN_PASSWORD +
                       QLatin1Char(']');
    m_portal = std::make_unique<testsupport::PortalStandIn>(world);
    for (const QJsonValue& device : DeviceSim::portalDevices(m_portal->fixtureFile()))
        m_rows << device.toObject();
    std::sort(m_rows.begin(), m_rows.end(),
              [](const QJsonObject& a, const QJsonObject& b) { return displayName(a) < displayName(b); });

    // Devices with the newer agent only, so that the row's link becomes one for Ombrel.
    m_devices = std::make_unique<DeviceSim>(*m_server, m_portal->fixtureFile(), DeviceSim::Options{});
    m_devices->offerOnlyTheNewerViewer();
    QVERIFY(m_devices->waitOnline());

    // The remoting simulator serves the same devices, each with one screen.
    QJsonObject remoting = m_portal->fixture();
    QJsonArray remotingDevices = remoting.value(QStringLiteral("devices")).toArray();
    for (int i = 0; i < remotingDevices.size(); ++i) {
        QJsonObject device = remotingDevices.at(i).toObject();
        device.insert(QStringLiteral("screens"),
                      QJsonArray{QJsonObject{{"width", REMOTE_SCREEN.width()}, {"height", REMOTE_SCREEN.height()}}});
        remotingDevices.replace(i, device);
    }
    remoting.insert(QStringLiteral("devices"), remotingDevices);
    QVERIFY2(m_remoting.start(remoting, {QStringLiteral("--fps"), QStringLiteral("10")}),
             qPrintable(m_remoting.error()));

    watchCompanyClients();

    // Kestrane as installed: no login kept, telemetry on, in the test environment.
    KestraneRun::clearLogs();
    const auto settings = KestraneRun::freshTestSettings();
    settings->setValue(QStringLiteral("telemetry/Sentrel/Host"),
                       QStringLiteral("https://collector.") + XmppServer::domain());
    settings->sync();
    KestraneRun::enableLogging();

    m_kestrane = std::make_unique<KestraneRun>(testsupport::freeTcpPort());
    m_kestrane->showOn(m_x.environment());
    m_kestrane->reachPortal(m_portal->caFile(), m_portal->hostMap());
    m_kestrane->reachXmpp(XmppServer::host(), m_server->port(), m_server->caFile());
    // The viewers Kestrane starts reach the remoting simulator.
    m_kestrane->setEnvironment(QStringLiteral("VANTRIX_ENDPOINT"), m_remoting.endpoint());
    m_kestrane->start();
    // The login page.
    QTRY_COMPARE_WITH_TIMEOUT(console().size(), QSize(645, 545), kTimeoutMs);
}

void TestEndToEnd::watchCompanyClients()
{
    // Made once the server's CA is trusted: a client takes the TLS settings of its time.
    m_watcher = std::make_unique<QXmppClient>();
    connect(m_watcher.get(), &QXmppClient::presenceReceived, this, [this](const QXmppPresence& presence) {
        const QString resource = presence.from().section(QLatin1Char('/'), 1);
        if (resource.startsWith(QLatin1String("qel-")))
            m_companyPresence << (presence.type() == QXmppPresence::Available ? QStringLiteral("available")
                                                                               : QStringLiteral("unavailable"));
    });
    QXmppConfiguration configuration;
    configuration.setHost(XmppServer::host());
    configuration.setPort(m_server->port());
    configuration.setDomain(XmppServer::domain());
    configuration.setUser(loxixmpp::COMPANY_SERVICE_PREFIX.toLower() + QLatin1Char('.') + COMPANY);
    configuration.setPassword(loxixmpp::DEFAULT_PASSWORD);
    configuration.setResource(QStringLiteral("watcher"));
    configuration.setStreamSecurityMode(QXmppConfiguration::TLSRequired);
    configuration.setAutoReconnectionEnabled(false);
    QSignalSpy connected(m_watcher.get(), &QXmppClient::connected);
    m_watcher->connectToServer(configuration);
    QVERIFY(connected.wait(kTimeoutMs));
}

void TestEndToEnd::cleanupTestCase()
{
    m_watcher.reset();
    const bool terminated = !m_kestrane || m_kestrane->terminate();
    // The programs' logs stay with the screenshots, also when the run went wrong.
    QFile log(QStringLiteral(ARTEFACT_DIR "/endtoend-logs.txt"));
    if (log.open(QIODevice::WriteOnly))
        log.write(KestraneRun::log().toUtf8());
    QVERIFY(terminated);
    m_kestrane.reset();
    m_remoting.stop();
    m_devices.reset();
    m_portal.reset();
    m_server.reset();
}

void TestEndToEnd::cleanup()
{
    if (QTest::currentTestFailed()) {
        qInfo().noquote() << KestraneRun::log();
        m_x.grab().save(QStringLiteral(ARTEFACT_DIR "/failed-") + QString::fromLatin1(QTest::currentTestFunction()) +
                        QStringLiteral(".png"));
    }
}

QRgb TestEndToEnd::statusPixel(int row) const
{
    return m_x.grab().pixel(consolepage::rowPoint(console(), row, consolepage::kStatusIconX));
}

void TestEndToEnd::keep(const QString& name, const QRect& area) const
{
    const QImage screen = m_x.grab();
    (area.isEmpty() ? screen : screen.copy(area)).save(QStringLiteral(ARTEFACT_DIR "/") + name + QStringLiteral(".png"));
}

QString TestEndToEnd::remotingJid(int row) const
{
    return device(row).value(QStringLiteral("mdm_token")).toString() + QLatin1Char('.') + COMPANY + QLatin1Char('@') +
           XmppServer::domain();
}

bool TestEndToEnd::showsRemoteDesktop(const QRect& viewer) const
{
    // The colour blocks of the device's one screen, at the centres of its quarters.
    const QImage grabbed = m_x.grab();
    const int width = REMOTE_SCREEN.width();
    const int height = REMOTE_SCREEN.height();
    const QPoint centres[] = {{width / 8, height / 8}, {width * 7 / 8, height / 8}, {width / 8, height * 7 / 8},
                              {width * 7 / 8, height * 7 / 8}};
    for (int quadrant = 0; quadrant < 4; ++quadrant) {
        if (!near(grabbed.pixel(viewer.topLeft() + centres[quadrant]), Scene::blockColour(1, quadrant)))
            return false;
    }
    return true;
}

QRect TestEndToEnd::takeOver(int row)
{
    const QRect window = console();
    const QPoint button = consolepage::rowPoint(window, row, -consolepage::kTakeoverButtonFromRight);
    if (!m_x.click(button.x(), button.y(), 1))
        return {};
    const QString title = viewerTitle(deviceName(row));
    if (!QTest::qWaitFor([&] { return m_x.windowGeometry(title).width() == REMOTE_SCREEN.width(); }, kTimeoutMs))
        return {};
    // Beside the console, where a technician would put it: both stay in
    // sight (again if the viewer placed itself anew meanwhile).
    const QPoint place(window.right() + 9, window.top());
    QRect viewer;
    const auto shown = [&] {
        viewer = m_x.windowGeometry(title);
        if (viewer.topLeft() != place) {
            m_x.moveWindow(title, place.x(), place.y());
            return false;
        }
        return showsRemoteDesktop(viewer);
    };
    return QTest::qWaitFor(shown, kTimeoutMs) ? viewer : QRect();
}

QList<QJsonObject> TestEndToEnd::received(const QString& collector) const
{
    QList<QJsonObject> events;
    const QJsonArray batches =
        m_portal->admin("GET", QStringLiteral("/received?collector=") + collector).json().array();
    for (const QJsonValue& batch : batches) {
        for (const QJsonValue& event : batch.toObject().value(QStringLiteral("body")).toArray())
            events << event.toObject();
    }
    return events;
}

QList<QJsonObject> TestEndToEnd::sessionEvents(const QString& collector, const QString& session) const
{
    QList<QJsonObject> found;
    for (const QJsonObject& event : received(collector)) {
        const QJsonObject takeover = event.value(QStringLiteral("extraInfo")).toObject().value(QStringLiteral("takeoverSessionId")).toObject();
        const QJsonObject keyValue = event.value(QStringLiteral("keyValue")).toObject();
        if (takeover.value(QStringLiteral("raw")).toString() == session ||
            keyValue.value(QStringLiteral("session_id")).toString() == session ||
            event.value(QStringLiteral("sessionId")).toString() == session)
            found << event;
    }
    return found;
}

QStringList TestEndToEnd::auditChanges(const QString& session) const
{
    QStringList changes;
    for (const QJsonObject& event : sessionEvents(QStringLiteral("audit"), session)) {
        const int action = event.value(QStringLiteral("actionType")).toInt();
        const QJsonObject newValue = event.value(QStringLiteral("newValue")).toObject();
        const QJsonObject extraInfo = event.value(QStringLiteral("extraInfo")).toObject();
        QString text;
        if (action == 10001)
            text = newValue.value(QStringLiteral("authStatus")).toString();
        else if (action == 10003)
            text = newValue.value(QStringLiteral("sessionStatus")).toString();
        else if (action == 10004)
            text = extraInfo.value(QStringLiteral("takeoverSessionStatus")).toObject().value(QStringLiteral("raw")).toString();
        else
            continue;
        changes << QString::number(action) + QLatin1Char(' ') + text;
    }
    return changes;
}

void TestEndToEnd::signInThroughTheConsole()
{
    // The login page: the "Morva Portal" tab, its fields and the Sign In button.
    const QRect window = console();
    const auto at = [&window](int x, int y) { return window.topLeft() + QPoint(x, y); };
    const QPoint morvaTab = at(423, 91);
    const QPoint morvaTabLine = at(423, 112);
    const QPoint fields[] = {at(323, 169), at(323, 232), at(323, 295)};
    const QPoint signIn = at(323, 365);

    QVERIFY(m_x.focusWindow(PRODUCT_NAME));
    // Until the page takes clicks, the tab is clicked again now and then.
    const auto morvaTabSelected = [&] { return near(m_x.grab().pixel(morvaTabLine), QColor(0x1f, 0x7a, 0x8c)); };
    QTRY_VERIFY_WITH_TIMEOUT(m_x.click(morvaTab.x(), morvaTab.y(), 1) && QTest::qWaitFor(morvaTabSelected, 2000),
                             kTimeoutMs);
    // The demo login of the test world, typed as a technician does.
    const QString typed[] = {COMPANY + QLatin1Char('.') + XmppServer::domain(), QStringLiteral("tech"),
                             QStringLiteral("secret")};
    for (int field = 0; field < 3; ++field) {
        QVERIFY(m_x.click(fields[field].x(), fields[field].y(), 1));
        QVERIFY(m_x.typeText(typed[field]));
    }
    keep(QStringLiteral("endtoend-1-login-typed"), window);
    QVERIFY(m_x.click(signIn.x(), signIn.y(), 1));

    QTRY_VERIFY_WITH_TIMEOUT(KestraneRun::log().contains(QStringLiteral("\"UserLoggedIn\"")), kTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(console().size(), QSize(464, 650), kTimeoutMs);
    // The portal checked the login typed into the form, once.
    const QJsonArray signIns =
        m_portal->admin("GET", QStringLiteral("/requests?path=/api/rest/v1/auth/authenticate")).json().array();
    QCOMPARE(signIns.size(), 1);
    QCOMPARE(signIns.at(0).toObject().value(QStringLiteral("host")).toString(), typed[0]);
    const QJsonObject credentials =
        QJsonDocument::fromJson(signIns.at(0).toObject().value(QStringLiteral("body")).toString().toUtf8()).object();
    QCOMPARE(credentials.value(QStringLiteral("username")).toString(), typed[1]);
    QCOMPARE(credentials.value(QStringLiteral("password")).toString(), typed[2]);
}

void TestEndToEnd::deviceListShowsLivePresence()
{
    // Every device of the world is online with its agent: each row turns ready.
    for (int row = 0; row < kDevices; ++row)
        QTRY_VERIFY_WITH_TIMEOUT(consolepage::isReadyGreen(statusPixel(row)), kTimeoutMs);
    QCOMPARE(m_companyPresence, QStringList{QStringLiteral("available")});
    keep(QStringLiteral("endtoend-2-device-list"), console());
}

void TestEndToEnd::takeoverShowsTheRemoteDesktop()
{
    QCOMPARE(deviceName(0), QStringLiteral("Desk 1"));
    const QRect viewer = takeOver(0);
    QVERIFY(!viewer.isEmpty());
    // The portal handed the link for the first row's device, which approved.
    const QJsonArray links =
        m_portal->admin("GET", QStringLiteral("/requests?path=/api/rest/v1/web-rtc/fenn")).json().array();
    QCOMPARE(links.size(), 1);
    const QString token = device(0).value(QStringLiteral("mdm_token")).toString();
    QCOMPARE(QJsonDocument::fromJson(links.at(0).toObject().value(QStringLiteral("body")).toString().toUtf8()).object(),
             (QJsonObject{{"mdmTokens", QJsonArray{token}}}));
    const auto approved = [&token](const QJsonObject& record) {
        return record.value(QStringLiteral("event")) == QLatin1String("sent") &&
               record.value(QStringLiteral("device")) == token &&
               record.value(QStringLiteral("command")) == QLatin1String("loxi_status") &&
               record.value(QStringLiteral("json")).toObject().value(QStringLiteral("loxi_status")) == QLatin1String("ready");
    };
    QVERIFY(!m_devices->waitFor(approved, 0, kTimeoutMs).isEmpty());
    QCOMPARE(m_remoting.waitForEvent(QStringLiteral("accepted")).value(QStringLiteral("device")).toString(),
             remotingJid(0));
    // The row shows the session in progress.
    QTRY_VERIFY_WITH_TIMEOUT(consolepage::isInSession(statusPixel(0)), kTimeoutMs);
    const QStringList sessions = viewerSessions().keys();
    QVERIFY2(sessions.size() == 1, qPrintable(viewerLogs().join(QLatin1Char('\n')).left(3000)));
    m_session = sessions.first();
    keep(QStringLiteral("endtoend-3-remote-desktop"), console().united(viewer));
}

void TestEndToEnd::keyTypedInTheViewerReachesTheDevice()
{
    const QString title = viewerTitle(deviceName(0));
    QVERIFY(m_x.focusWindow(title));
    // Until the view has the keyboard, a Shift typed now and then shows when it has.
    QTRY_VERIFY_WITH_TIMEOUT(m_x.pressKey(QStringLiteral("Shift_L")) &&
                                 !m_remoting.events(QStringLiteral("key")).isEmpty(),
                             kTimeoutMs);
    QVERIFY(m_x.pressKey(QStringLiteral("k")));
    // "k" is scan code 0x25 on a PC keyboard.
    const auto k = [](bool pressed) {
        return [pressed](const QJsonObject& key) {
            return key.value(QStringLiteral("code")).toInt() == 0x25 && key.value(QStringLiteral("pressed")).toBool() == pressed;
        };
    };
    QVERIFY(!m_remoting.waitForEvent(QStringLiteral("key"), k(true), std::chrono::milliseconds(kTimeoutMs)).isEmpty());
    QVERIFY(!m_remoting.waitForEvent(QStringLiteral("key"), k(false), std::chrono::milliseconds(kTimeoutMs)).isEmpty());
    keep(QStringLiteral("endtoend-4-key-typed"), m_x.windowGeometry(title));
}

void TestEndToEnd::closingTheViewerEndsTheSession()
{
    const QString title = viewerTitle(deviceName(0));
    QVERIFY(m_x.closeWindow(title));
    const QJsonObject goodbye = m_remoting.waitForEvent(QStringLiteral("disconnect"), {}, std::chrono::milliseconds(kTimeoutMs));
    QCOMPARE(goodbye.value(QStringLiteral("by")).toString(), QStringLiteral("client"));
    QTRY_VERIFY_WITH_TIMEOUT(m_x.windowGeometry(title).isEmpty(), kTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(viewerEndedWell(m_session), kTimeoutMs);
    // The row is ready again for the next takeover.
    QTRY_VERIFY_WITH_TIMEOUT(consolepage::isReadyGreen(statusPixel(0)), kTimeoutMs);
    keep(QStringLiteral("endtoend-5-session-ended"), console());
}

// The device reports a status for the session the technician has closed (as
// a device still asking its user would): it names no session any more, so
// nothing starts, and the log tells of it without the session's key.
void TestEndToEnd::statusForAnEndedSessionChangesNothing()
{
    const QString token = device(0).value(QStringLiteral("mdm_token")).toString();
    const int from = m_devices->records().size();
    m_devices->script(R"({"device": ")" + token.toUtf8() +
                      R"(", "send": "loxi_status", "body": {"loxi_status": "ready", "status_reason": "approved", )"
                      R"("session_key": "${session_key}", "loxi_token": "${loxi_token}"}})");
    // Kestrane answers every status it is sent, after acting on it.
    const auto answered = [&token](const QJsonObject& record) {
        return record.value(QStringLiteral("event")) == QLatin1String("received") &&
               record.value(QStringLiteral("device")) == token &&
               record.value(QStringLiteral("command")) == QLatin1String("loxi_status") &&
               record.value(QStringLiteral("type")) == QLatin1String("result");
    };
    QVERIFY(!m_devices->waitFor(answered, from, kTimeoutMs).isEmpty());
    // A session key is a brace-enclosed id of 38 characters.
    QTRY_VERIFY_WITH_TIMEOUT(KestraneRun::log().contains(QStringLiteral("Received invalid session key: <38 characters "
                                                                        "masked> from host: ") + token),
                             kTimeoutMs);
    QCOMPARE(viewerSessions().size(), 1);
    QVERIFY(consolepage::isReadyGreen(statusPixel(0)));
}

void TestEndToEnd::collectorsHoldTheSessionTelemetry()
{
    QVERIFY(!m_session.isEmpty());
    // The session's audit records: its status and authentication changes, in
    // order, and exactly one report.
    QTRY_COMPARE_WITH_TIMEOUT(auditChanges(m_session), FINISHED_SESSION, kTimeoutMs);
    const QList<QJsonObject> audit = sessionEvents(QStringLiteral("audit"), m_session);
    QList<QJsonObject> reports, connectionTypes;
    for (const QJsonObject& event : audit) {
        const int action = event.value(QStringLiteral("actionType")).toInt();
        if (action == 10004)
            reports << event;
        else if (action == 10002)
            connectionTypes << event;
    }
    QCOMPARE(connectionTypes.size(), 1);
    QCOMPARE(connectionTypes.first().value(QStringLiteral("newValue")).toObject().value(QStringLiteral("connectionType")).toString(),
             QStringLiteral("Direct"));
    QCOMPARE(reports.size(), 1);
    const QJsonObject report = reports.first();
    QCOMPARE(report.value(QStringLiteral("objectName")).toString(), device(0).value(QStringLiteral("name")).toString());
    const QJsonObject items = report.value(QStringLiteral("extraInfo")).toObject();
    const auto raw = [&items](const char* key) { return items.value(QLatin1String(key)).toObject().value(QStringLiteral("raw")); };
    QCOMPARE(raw("takeoverSessionAuthentication").toString(), QStringLiteral("Allowed By User"));
    QCOMPARE(raw("takeoverSessionConnectionType").toString(), QStringLiteral("Direct"));
    // Closed by the technician.
    QCOMPARE(raw("disconnectionReason").toInt(), 100);
    QCOMPARE(raw("disconnectionReasonText").toString(), QStringLiteral("Connection is ended by staff"));
    QVERIFY(raw("takeoverSessionStart").toDouble() > 0);
    QVERIFY(raw("takeoverSessionEnd").toDouble() >= raw("takeoverSessionStart").toDouble());

    // The event collector: Kestrane's account of the session, and Ombrel's
    // events forwarded from its start to its close.
    const auto names = [this](const QString& program) {
        QStringList found;
        for (const QJsonObject& event : sessionEvents(QStringLiteral("sentrel"), m_session)) {
            const QJsonObject keyValue = event.value(QStringLiteral("keyValue")).toObject();
            if (keyValue.value(QStringLiteral("app_name")).toString() == program)
                found << keyValue.value(QStringLiteral("name")).toString();
        }
        return found;
    };
    // Kestrane's own events. Its viewer's exit ("PLM finished") is one of the
    // session's only when Kestrane sees the process end before the viewer's
    // connection closes, which a busy machine may order either way; then it
    // comes once, for a clean exit, between "connected" and "session closed".
    const QString viewerExit = QStringLiteral("PLM finished");
    QStringList kestrane;
    const auto withoutViewerExit = [&] {
        kestrane = names(QStringLiteral("Kestrane"));
        QStringList rest = kestrane;
        rest.removeAll(viewerExit);
        return rest.join(QStringLiteral(", "));
    };
    QTRY_COMPARE_WITH_TIMEOUT(withoutViewerExit(),
                              QStringLiteral("session started, starting PLM, connected, session suspended, "
                                             "disconnected, session closed"),
                              kTimeoutMs);
    if (kestrane.contains(viewerExit)) {
        const QByteArray all = kestrane.join(QStringLiteral(", ")).toUtf8();
        QVERIFY2(kestrane.count(viewerExit) == 1, all.constData());
        const int exitAt = kestrane.indexOf(viewerExit);
        QVERIFY2(exitAt > kestrane.indexOf(QStringLiteral("connected")) &&
                     exitAt < kestrane.indexOf(QStringLiteral("session closed")),
                 all.constData());
    }
    const QStringList viewer = names(QStringLiteral("Ombrel"));
    QVERIFY(!viewer.isEmpty());
    QCOMPARE(viewer.first(), QStringLiteral("started"));
    QCOMPARE(viewer.last(), QStringLiteral("closing"));
    for (const QJsonObject& event : sessionEvents(QStringLiteral("sentrel"), m_session)) {
        const QJsonObject keyValue = event.value(QStringLiteral("keyValue")).toObject();
        if (keyValue.value(QStringLiteral("name")) == viewerExit)
            QCOMPARE(keyValue.value(QStringLiteral("message")).toString(), QStringLiteral("exit code 0 (ok)"));
        if (keyValue.value(QStringLiteral("name")) != QLatin1String("disconnected"))
            continue;
        QCOMPARE(keyValue.value(QStringLiteral("co_1")).toInt(), 100);
        QVERIFY(keyValue.value(QStringLiteral("rcvd_pkt")).toInt() > 0);
    }

    // The plug-in log endpoint: the viewer's account of the session's end, once.
    const auto sessionEnds = [this] {
        QStringList found;
        for (const QJsonObject& event : sessionEvents(QStringLiteral("rmm"), m_session))
            found << event.value(QStringLiteral("eventName")).toString();
        return found;
    };
    QTRY_COMPARE_WITH_TIMEOUT(sessionEnds(), QStringList{QStringLiteral("SessionEnd")}, kTimeoutMs);

    // Every request to the collectors' hosts went to their paths and was taken.
    for (const auto& [host, path] : {std::pair{"audit.", "/v1/add"}, std::pair{"collector.", "/eventlogcollector/insert"},
                                     std::pair{"rdlog.", "/rd/log"}}) {
        const QJsonArray requests =
            m_portal->admin("GET", QStringLiteral("/requests?host=") + QLatin1String(host) + XmppServer::domain()).json().array();
        QVERIFY2(!requests.isEmpty(), host);
        for (const QJsonValue& request : requests)
            QCOMPARE(request.toObject().value(QStringLiteral("path")).toString(), QLatin1String(path));
    }
}

void TestEndToEnd::signOutClosesViewersAndEndsObservation()
{
    // A second session stays open while the technician signs out.
    QCOMPARE(deviceName(2), QStringLiteral("PC-00002"));
    const QRect viewer = takeOver(2);
    QVERIFY(!viewer.isEmpty());
    const QString title = viewerTitle(deviceName(2));
    const int disconnects = m_remoting.events(QStringLiteral("disconnect")).size();

    QStringList sessions = viewerSessions().keys();
    QCOMPARE(sessions.size(), 2);
    sessions.removeOne(m_session);
    const QString session = sessions.first();

    // The user menu at the header's right, then its second entry.
    const QRect window = console();
    const auto signedOut = [] { return KestraneRun::log().contains(QStringLiteral("\"UserLoggedOut\"")); };
    QVERIFY(m_x.focusWindow(PRODUCT_NAME));
    QTRY_VERIFY_WITH_TIMEOUT(signedOut() || (m_x.click(window.right() - 30, window.top() + 32, 1) &&
                                             m_x.pressKey(QStringLiteral("Down")) && m_x.pressKey(QStringLiteral("Down")) &&
                                             m_x.pressKey(QStringLiteral("Return")) && QTest::qWaitFor(signedOut, 5000)),
                             kTimeoutMs);

    // The viewer closes, ending its session with the device, ...
    QTRY_VERIFY_WITH_TIMEOUT(m_x.windowGeometry(title).isEmpty(), kTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(viewerEndedWell(session), kTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(m_remoting.events(QStringLiteral("disconnect")).size() > disconnects, kTimeoutMs);
    QCOMPARE(m_remoting.events(QStringLiteral("disconnect")).last().value(QStringLiteral("device")).toString(),
             remotingJid(2));
    // ... the company client leaves the XMPP server, and the login page is back.
    QTRY_COMPARE_WITH_TIMEOUT(m_companyPresence, (QStringList{QStringLiteral("available"), QStringLiteral("unavailable")}),
                              kTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(console().size(), QSize(645, 545), kTimeoutMs);
    keep(QStringLiteral("endtoend-7-signed-out"), console());
    // The session closed by the sign-out is reported once too.
    QTRY_COMPARE_WITH_TIMEOUT(auditChanges(session), FINISHED_SESSION, kTimeoutMs);
}

// After whole takeovers with logging at its most detailed, and a device's
// status for a session that had ended: no file that Kestrane, Ombrel or the
// remoting library wrote (logs, settings, caches) holds a takeover's TURN or
// STUN password, a session's key, a device's session token or a link's parameters.
// The device's token is the device's name everywhere and stays.
void TestEndToEnd::credentialsStayOutOfWhatTheProgramsWrote()
{
    QStringList secrets{TURN_PASSWORD, STUN_PASSWORD};
    const QJsonArray devices = m_portal->fixture().value(QStringLiteral("devices")).toArray();
    for (const QJsonValue& value : devices) {
        const QJsonObject device = value.toObject();
        secrets << device.value(QStringLiteral("loxiToken")).toString();
        // The start of the link's Base64 parameters, which depends on the device's token alone.
        const QByteArray head = "token=" +
                                device.value(QStringLiteral("portal")).toObject().value(QStringLiteral("mdm_token")).toString().toLatin1() +
                                "&version=";
        secrets << QString::fromLatin1(head.left(head.size() / 3 * 3).toBase64());
    }
    secrets.removeAll(QString());
    QVERIFY(secrets.size() == 2 + 2 * devices.size());
    // The keys of the sessions, as the devices were sent them.
    QStringList keys;
    for (const QJsonObject& record : m_devices->records()) {
        const QString key =
            record.value(QStringLiteral("json")).toObject().value(QStringLiteral("session_key")).toString();
        if (record.value(QStringLiteral("event")) == QLatin1String("received") && !key.isEmpty() && !keys.contains(key))
            keys << key;
    }
    QVERIFY(keys.size() >= 2);
    secrets << keys;

    QStringList read;
    QStringList found;
    QDirIterator files(QDir::homePath(), QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = file.readAll();
        read << QDir::home().relativeFilePath(path);
        for (const QString& secret : qAsConst(secrets)) {
            if (bytes.contains(secret.toLatin1()))
                found << QDir::home().relativeFilePath(path) + QStringLiteral(": ") + secret;
        }
    }
    QVERIFY2(read.size() >= 3, qPrintable(read.join(QLatin1Char(' '))));
    QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
}

KESTRANE_TEST_MAIN(TestEndToEnd)

#include "tst_endtoend.moc"
