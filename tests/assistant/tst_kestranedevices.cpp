#include "common/constants/productconstants.h"
#include "common/settings/encryptedsettings.h"
#include "tests/assistant/consolepage.h"
#include "tests/assistant/kestranerun.h"
#include "tests/support/devicesim.h"
#include "tests/support/freeport.h"
#include "tests/support/portalnotices.h"
#include "tests/support/portalstandin.h"
#include "tests/support/testmain.h"
#include "tests/support/xdisplay/xserver.h"
#include "tests/support/xmppserver.h"
#include "xmpp/client/loxixmppclientaccount.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>

#include <functional>
#include <memory>

using testsupport::DeviceSim;
using testsupport::KestraneRun;
using testsupport::XmppServer;
namespace consolepage = testsupport::consolepage;

namespace {

constexpr int kTimeoutMs = 45000;
constexpr int kDevices = 4;
const QString COMPANY = QStringLiteral("acme");

bool isCommand(const QJsonObject& record, const char* command)
{
    return record.value(QStringLiteral("event")) == QLatin1String("received") &&
           record.value(QStringLiteral("command")) == QLatin1String(command);
}

} // namespace

// Kestrane as the technician runs it, on a virtual X server, signed in to the
// portal stand-in, with simulated devices online over XMPP: the device page
// lists them as ready, and the first row's takeover button asks the portal for
// a link and starts the session with the device.
class TestKestraneDevices final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void listShowsPresence();
    void portalEventsChangeTreeAndList();
    void takeoverFromTheList();
    // Starts Kestrane anew: the last case.
    void refusedTakeoverLeavesTheRow();

private:
    // Kestrane signed in, its console shown, its viewers' port the given one.
    void startKestrane(quint16 ipcPort);
    QRect console() const { return m_x.windowGeometry(PRODUCT_NAME); }
    QRgb statusPixel(int row) const;
    void keep(const QString& name) const;
    QJsonArray requests(const QString& path) const;
    // Waits until the console's picture stops changing (after an animation).
    bool settled() const;

    testsupport::XServer m_x;
    std::unique_ptr<XmppServer> m_server;
    std::unique_ptr<testsupport::PortalStandIn> m_portal;
    std::unique_ptr<DeviceSim> m_devices;
    std::unique_ptr<KestraneRun> m_kestrane;
    QJsonArray m_portalDevices;
};

void TestKestraneDevices::initTestCase()
{
    QDir().mkpath(QStringLiteral(ARTEFACT_DIR));
    QVERIFY2(m_x.start(), qPrintable(m_x.error()));
    m_server = std::make_unique<XmppServer>();
    m_server->registerAccount(loxixmpp::COMPANY_SERVICE_PREFIX.toLower() + QLatin1Char('.') + COMPANY,
                              loxixmpp::DEFAULT_PASSWORD);

    // One world for the portal and the devices, on the XMPP server's domain.
    testsupport::PortalStandIn::Options world;
    world.devices = kDevices;
    world.companies = 1;
    world.morvaDomain = XmppServer::domain();
    m_portal = std::make_unique<testsupport::PortalStandIn>(world);
    m_portalDevices = DeviceSim::portalDevices(m_portal->fixtureFile());
    // Devices with the newer agent only: a link for the older viewer becomes
    // one for the newer, which starts with "start_loxi".
    m_devices = std::make_unique<DeviceSim>(*m_server, m_portal->fixtureFile(), DeviceSim::Options{});
    m_devices->offerOnlyTheNewerViewer();
    QVERIFY(m_devices->waitOnline());

    KestraneRun::clearLogs();
    const auto settings = KestraneRun::freshTestSettings();
    settings->setValue(QStringLiteral("telemetry/Sentrel/Enabled"), false);
    settings->sync();
    KestraneRun::enableLogging();
    EncryptedSettings stored(nullptr);
    stored.setValue(QStringLiteral("AuthData"), KestraneRun::keptMorvaLogin(COMPANY, XmppServer::domain()));
    stored.setValue(QStringLiteral("ENV"), QByteArray(R"({"name":"TEST"})"));

    startKestrane(testsupport::freeTcpPort());
}

void TestKestraneDevices::startKestrane(quint16 ipcPort)
{
    m_kestrane = std::make_unique<KestraneRun>(ipcPort);
    m_kestrane->showOn(m_x.environment());
    m_kestrane->reachPortal(m_portal->caFile(), m_portal->hostMap());
    m_kestrane->reachXmpp(XmppServer::host(), m_server->port(), m_server->caFile());
    m_kestrane->start();
    const bool signedIn =
        QTest::qWaitFor([] { return KestraneRun::log().contains(QStringLiteral("\"UserLoggedIn\"")); }, kTimeoutMs);
    if (!signedIn)
        qInfo().noquote() << KestraneRun::log();
    QVERIFY(signedIn);
    QTRY_COMPARE_WITH_TIMEOUT(console().size(), QSize(464, 650), kTimeoutMs);
}

void TestKestraneDevices::cleanupTestCase()
{
    if (m_kestrane)
        QVERIFY(m_kestrane->terminate());
    m_kestrane.reset();
    m_devices.reset();
    m_portal.reset();
    m_server.reset();
}

void TestKestraneDevices::cleanup()
{
    if (QTest::currentTestFailed())
        qInfo().noquote() << KestraneRun::log();
}

QRgb TestKestraneDevices::statusPixel(int row) const
{
    return m_x.grab().pixel(consolepage::rowPoint(console(), row, consolepage::kStatusIconX));
}

void TestKestraneDevices::keep(const QString& name) const
{
    m_x.grab().copy(console()).save(QStringLiteral(ARTEFACT_DIR "/") + name + QStringLiteral(".png"));
}

void TestKestraneDevices::listShowsPresence()
{
    // Every device of the world is online with its agent: each row turns ready.
    for (int row = 0; row < kDevices; ++row)
        QTRY_VERIFY_WITH_TIMEOUT(consolepage::isReadyGreen(statusPixel(row)), kTimeoutMs);
    keep(QStringLiteral("kestrane-device-list"));
}

void TestKestraneDevices::takeoverFromTheList()
{
    // The first row: online devices by display name, "Desk 1" first.
    const QString token = m_portalDevices.at(0).toObject().value(QStringLiteral("mdm_token")).toString();
    QCOMPARE(m_portalDevices.at(0).toObject().value(QStringLiteral("friendly_name")).toString(),
             QStringLiteral("Desk 1"));
    const QRect window = console();
    const QPoint takeover = consolepage::rowPoint(window, 0, -consolepage::kTakeoverButtonFromRight);
    QVERIFY(m_x.click(takeover.x(), takeover.y(), 1));

    QTRY_COMPARE_WITH_TIMEOUT(
        m_portal->admin("GET", QStringLiteral("/requests?path=/api/rest/v1/web-rtc/fenn")).json().array().size(), 1,
        kTimeoutMs);
    const QJsonObject request =
        m_portal->admin("GET", QStringLiteral("/requests?path=/api/rest/v1/web-rtc/fenn")).json().array().at(0).toObject();
    QCOMPARE(QJsonDocument::fromJson(request.value(QStringLiteral("body")).toString().toUtf8()).object(),
             (QJsonObject{{"mdmTokens", QJsonArray{token}}}));

    // The session starts with the device: check_point, then start_loxi.
    const auto forDevice = [&token](const QJsonObject& record, const char* command) {
        return isCommand(record, command) && record.value(QStringLiteral("device")).toString() == token;
    };
    QVERIFY(!m_devices->waitFor([&](const QJsonObject& r) { return forDevice(r, "check_point"); }, 0, kTimeoutMs)
                 .isEmpty());
    QVERIFY(!m_devices->waitFor([&](const QJsonObject& r) { return forDevice(r, "start_loxi"); }, 0, kTimeoutMs)
                 .isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(KestraneRun::log().contains(QStringLiteral("check_point")) &&
                                 KestraneRun::log().contains(QStringLiteral("start_loxi")),
                             kTimeoutMs);
    keep(QStringLiteral("kestrane-device-takeover"));
}

QJsonArray TestKestraneDevices::requests(const QString& path) const
{
    return m_portal->admin("GET", QStringLiteral("/requests?path=/api/rest/v1/") + path).json().array();
}

bool TestKestraneDevices::settled() const
{
    return QTest::qWaitFor(
        [this] {
            const QImage before = m_x.grab().copy(console());
            QTest::qWait(100);
            return m_x.grab().copy(console()) == before;
        },
        kTimeoutMs);
}

// The portal tells the console of changes over XMPP, from its own account: the
// console asks the portal once per kind of change, and the tree and the list
// follow the changed world.
void TestKestraneDevices::portalEventsChangeTreeAndList()
{
    testsupport::PortalNotices notices(*m_server);
    QVERIFY(notices.connectAndWait());
    const QString to = testsupport::PortalNotices::companyClient(COMPANY);
    const auto applied = [](const char* kind) {
        return QTest::qWaitFor(
            [kind] {
                return KestraneRun::log().contains(QStringLiteral("Portal change %1 applied: SUCCESS").arg(kind));
            },
            kTimeoutMs);
    };
    const auto change = [this](const std::function<void(QJsonObject&)>& edit) {
        QJsonObject world = m_portal->admin("GET", QStringLiteral("/fixture")).json().object();
        edit(world);
        const bool changed = m_portal->admin("PUT", QStringLiteral("/world"), QJsonDocument(world).toJson()).status == 200;
        m_portal->admin("DELETE", QStringLiteral("/requests"));
        return changed;
    };

    // Groups renamed, added and removed; the members of the removed group
    // moved to the new one, and one device renamed in its group.
    QJsonArray moved;
    QString renamed;
    QVERIFY(change([&](QJsonObject& world) {
        QJsonArray companies = world.value("companies").toArray();
        QJsonObject acme = companies.at(0).toObject();
        acme.insert("groups", QJsonArray{QJsonObject{{"id", 101}, {"name", "Acme Head Office"}},
                                         QJsonObject{{"id", 105}, {"name", "Acme Annex"}}});
        companies.replace(0, acme);
        world.insert("companies", companies);
        QJsonArray devices = world.value("devices").toArray();
        for (int i = 0; i < devices.size(); ++i) {
            QJsonObject device = devices.at(i).toObject();
            QJsonObject portal = device.value("portal").toObject();
            if (device.value("groupId").toInt() == 102) {
                device.insert("groupId", 105);
                moved.append(portal.value("mdm_token"));
            } else if (renamed.isEmpty() && i > 0) {
                renamed = portal.value("mdm_token").toString();
                portal.insert("friendly_name", "Renamed by portal");
                device.insert("portal", portal);
            }
            devices.replace(i, device);
        }
        world.insert("devices", devices);
    }));
    QVERIFY(!moved.isEmpty() && !renamed.isEmpty());
    const QJsonObject groupsEvent{
        {"groupsChanges", QJsonArray{QJsonObject{{"id", 102}, {"cid", 1}}, 101}},
        {"deviceGroupsLinksChanges",
         QJsonArray{QJsonObject{{"gid", 105}, {"cid", 1}, {"tokens", moved}},
                    QJsonObject{{"gid", 101}, {"cid", 1}, {"tokens", QJsonArray{renamed}}}}}};
    QVERIFY(notices.send(to, QString::fromUtf8(QJsonDocument(groupsEvent).toJson(QJsonDocument::Compact))));
    QVERIFY(applied("GroupLink"));
    QVERIFY(applied("Group"));
    QCOMPARE(requests("structure/device-company-groups-tree").size(), 1);
    QCOMPARE(requests("device/tokens-by-company").size(), 1);
    QCOMPARE(requests("device/load-qel").size(), 1);
    const QJsonArray bulk = requests("device/bulk-info-qel");
    QCOMPARE(bulk.size(), 1);
    QJsonArray both = moved;
    both.append(renamed);
    QCOMPARE(QJsonDocument::fromJson(bulk.at(0).toObject().value("body").toString().toUtf8()).object(),
             (QJsonObject{{"mdmTokens", both}}));
    QVERIFY(KestraneRun::log().contains(QStringLiteral("Renamed by portal")));
    QVERIFY(settled());
    keep(QStringLiteral("kestrane-portal-events-list"));
    const QRect window = console();
    const QPoint treeButton = consolepage::treeButtonPoint(window);
    QVERIFY(m_x.click(treeButton.x(), treeButton.y(), 1));
    QVERIFY(settled());
    keep(QStringLiteral("kestrane-portal-events-tree"));
    QVERIFY(m_x.click(treeButton.x(), treeButton.y(), 1));
    // Off the button, so that its tooltip does not cover the first row.
    QVERIFY(m_x.movePointer(window.center().x(), window.bottom() - 100));
    QVERIFY(settled());

    // The technician keeps only the renamed group: the new group leaves the
    // tree, and its devices the list (two rows stay).
    const QRgb empty = m_x.grab().pixel(window.left() + consolepage::kStatusIconX, window.bottom() - 60);
    QVERIFY(statusPixel(2) != empty);
    const auto scope = [&change](const QJsonArray& companies, const QJsonArray& groups) {
        return change([&](QJsonObject& world) {
            QJsonArray accounts = world.value("accounts").toArray();
            QJsonObject tech = accounts.at(0).toObject();
            tech.insert("companies", companies);
            tech.insert("groups", groups);
            accounts.replace(0, tech);
            world.insert("accounts", accounts);
        });
    };
    QVERIFY(scope({}, {101}));
    QVERIFY(notices.send(to, QStringLiteral(R"({"accessScopeChanges": {"groups": [{"id": 105, "cid": 1}]}})")));
    QVERIFY(applied("AccesScope"));
    QTRY_COMPARE_WITH_TIMEOUT(statusPixel(2), empty, kTimeoutMs);
    QVERIFY(statusPixel(1) != empty);
    QCOMPARE(requests("company/list").size(), 1);
    QCOMPARE(requests("device/tokens-by-company").size(), 1);
    QVERIFY(settled());
    keep(QStringLiteral("kestrane-portal-events-removed"));

    // The whole company again, told by a change of the technician's roles:
    // the group and its devices come back.
    QVERIFY(scope({1}, {}));
    QVERIFY(notices.send(to, QStringLiteral(R"({"userRolesChanges": [{"id": 7001, "username": "tech"}]})")));
    QVERIFY(applied("UserRolesList"));
    QTRY_VERIFY_WITH_TIMEOUT(statusPixel(3) != empty, kTimeoutMs);
    QCOMPARE(requests("structure/device-company-groups-tree").size(), 1);
    const QJsonArray pages = requests("device/load-qel");
    QCOMPARE(pages.size(), 1);
    const QJsonObject search =
        QJsonDocument::fromJson(pages.at(0).toObject().value("body").toString().toUtf8()).object().value("search").toObject();
    QCOMPARE(search.value("attributes").toObject().value("groupIds").toObject().value("value").toArray(), QJsonArray{105});
    // Back in the observed list, their agents' presence turns them ready again.
    for (int row = 0; row < kDevices; ++row)
        QTRY_VERIFY_WITH_TIMEOUT(consolepage::isReadyGreen(statusPixel(row)), kTimeoutMs);
    QVERIFY(settled());
    keep(QStringLiteral("kestrane-portal-events-restored"));
}

// Another program holds the viewers' port: a takeover is refused with the
// console's message and leaves its row ready; once the port is free, the same
// row's button takes the device over.
void TestKestraneDevices::refusedTakeoverLeavesTheRow()
{
    QVERIFY(m_kestrane->terminate());
    QTcpServer holder;
    QVERIFY(holder.listen(QHostAddress::LocalHost));
    const quint16 port = holder.serverPort();
    KestraneRun::clearLogs();
    m_portal->admin("DELETE", QStringLiteral("/requests"));
    startKestrane(port);
    if (QTest::currentTestFailed())
        return;
    const auto refusals = [port] {
        return KestraneRun::log().count(
            QStringLiteral("] Takeover is not possible: another program uses the local port %1").arg(port));
    };
    // The start told the technician already.
    QCOMPARE(refusals(), 1);
    // Waited for by the clock: a look at the screen or the portal takes a
    // while, and a QTRY counts its steps, not the time.
    const auto ready = [this] { return consolepage::isReadyGreen(statusPixel(0)); };
    const auto linkRequests = [this](int count) {
        return QTest::qWaitFor([this, count] { return requests(QStringLiteral("web-rtc/fenn")).size() == count; },
                               kTimeoutMs);
    };
    const auto linkFor = [this](int request) {
        const QJsonObject body = QJsonDocument::fromJson(
            requests(QStringLiteral("web-rtc/fenn")).at(request).toObject().value(QStringLiteral("body")).toString().toUtf8())
                                     .object();
        return body.value(QStringLiteral("mdmTokens")).toArray().at(0).toString();
    };
    QVERIFY(QTest::qWaitFor(ready, kTimeoutMs));
    const QRect window = console();
    const QPoint takeover = consolepage::rowPoint(window, 0, -consolepage::kTakeoverButtonFromRight);
    const int from = m_devices->records().size();

    QVERIFY(m_x.click(takeover.x(), takeover.y(), 1));
    QVERIFY(linkRequests(1));
    QTRY_COMPARE_WITH_TIMEOUT(refusals(), 2, kTimeoutMs);
    // The row was put at "connecting" before the link was asked for; the refusal puts it back.
    QVERIFY(QTest::qWaitFor(ready, kTimeoutMs));
    keep(QStringLiteral("kestrane-port-held-refused"));
    const QString token = linkFor(0);
    const auto checked = [&token](const QJsonObject& record) {
        return isCommand(record, "check_point") && record.value(QStringLiteral("device")).toString() == token;
    };
    QVERIFY(m_devices->waitFor(checked, from, 0).isEmpty());

    holder.close();
    QVERIFY(m_x.click(takeover.x(), takeover.y(), 1));
    QVERIFY(linkRequests(2));
    QCOMPARE(linkFor(1), token);
    QVERIFY(!m_devices->waitFor(checked, from, kTimeoutMs).isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(
        KestraneRun::log().contains(QStringLiteral("Remoting IPC server is listening on port %1").arg(port)),
        kTimeoutMs);
    QCOMPARE(refusals(), 2);
}

KESTRANE_TEST_MAIN(TestKestraneDevices)

#include "tst_kestranedevices.moc"
