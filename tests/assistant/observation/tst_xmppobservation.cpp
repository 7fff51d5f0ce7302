/*
 * Runs AssistantWindow against a local XMPP test server and simulated devices. It checks how the
 * technician's company clients observe the listed devices and when a pending link is released.
 * initTestCase starts the server, points the company clients at it, generates a device fixture and
 * waits for the simulated devices to come online, and every test shares this setup. The
 * observation helpers companyPoints and resourceId are checked on their own. The window tests feed
 * a login through encrypted settings, load the device list, and watch the client manager, the
 * pending link and the check results.
 */
#include "assistant/assistantwindow.h"
#include "assistant/models/deviceslistmodel.h"
#include "assistant/models/updateinfocollector.h"
#include "assistant/observation/xmppobservation.h"
#include "common/settings/encryptedsettings.h"
#include "common/settings/settingsstore.h"
#include "tests/support/companyclients.h"
#include "tests/support/devicesim.h"
#include "tests/support/testmain.h"
#include "tests/support/xmppserver.h"
#include "xmpp/client/loxixmppclientaccount.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using testsupport::DeviceSim;
using testsupport::XmppServer;

namespace {

// Reads a string field of a simulator record; a missing or non-string field gives an empty string.
QString field(const QJsonObject& record, const char* key)
{
    return record.value(QLatin1String(key)).toString();
}

// Builds the stored login the window reads from "AuthData"; companySubDomain "acme" becomes the
// observed company key.
QByteArray login(bool loggedIn)
{
    return QJsonDocument(QJsonObject{{"isLoggedIn", loggedIn},
                                     {"companySubDomain", "acme"},
                                     {"displayName", "Nora Tech"},
                                     {"accountName", "nora"}})
        .toJson(QJsonDocument::Compact);
}

const QString PENDING_LINK = QStringLiteral("qel://dev.loxi@acme.kestrane.test/?params=x");

} // namespace

// Observation of the listed devices by the technician's company clients, and
// the readiness for takeovers that follows from the list and their results.
class TestXmppObservation : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void companyPoints_data();
    void companyPoints();
    void resourceId_data();
    void resourceId();
    void notLoggedIn();
    void observationAndPendingLink();

private:
    QString token(int index) const { return m_tokens.at(index); }
    QString listResponse() const;

    QTemporaryDir m_dir;
    std::unique_ptr<XmppServer> m_server;
    std::unique_ptr<DeviceSim> m_sim;
    QJsonArray m_devices;
    QStringList m_tokens;
};

void TestXmppObservation::initTestCase()
{
    m_server = std::make_unique<XmppServer>();
    // The company clients reach the test server instead of "xmpp." + domain on 443.
    testsupport::pointCompanyClientsAt(*m_server);

    // The fixture file lives in the temporary directory, which is removed together with the test
    // object.
    const QString fixture = m_dir.filePath("fixture.json");
    DeviceSim::generateFixture(fixture, 3, 1);
    m_devices = DeviceSim::portalDevices(fixture);
    // The tokens are read from the portal form of the devices, the same records that listResponse
    // sends to the model.
    for (const QJsonValue& device : qAsConst(m_devices))
        m_tokens << device.toObject().value("mdm_token").toString();
    m_sim = std::make_unique<DeviceSim>(*m_server, fixture, DeviceSim::Options{});
    // A failing check here aborts the whole test case, so no later test runs without online
    // devices.
    QVERIFY(m_sim->waitOnline());
}

void TestXmppObservation::cleanupTestCase()
{
    // The simulator is released before the server it was built on, in the reverse of creation
    // order.
    m_sim.reset();
    m_server.reset();
}

QString TestXmppObservation::listResponse() const
{
    // Wraps the fixture devices in the success envelope that setListData parses.
    return QString::fromUtf8(
        QJsonDocument(QJsonObject{{"status", "SUCCESS"}, {"data", m_devices}}).toJson(QJsonDocument::Compact));
}

void TestXmppObservation::companyPoints_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QStringList>("companies");
    // A key ending in "-msp" yields itself and then its base with every trailing "-msp" removed;
    // each point carries an empty domain.
    QTest::addRow("plain") << "acme" << QStringList{"acme"};
    QTest::addRow("one -msp") << "acme-msp" << QStringList{"acme-msp", "acme"};
    QTest::addRow("two -msp") << "acme-msp-msp" << QStringList{"acme-msp-msp", "acme"};
    // Only an exact lowercase suffix counts, and a key that is nothing but "-msp" is left alone
    // rather than reduced to an empty key.
    QTest::addRow("-msp inside") << "acme-msp-east" << QStringList{"acme-msp-east"};
    QTest::addRow("-msp alone") << "-msp" << QStringList{"-msp"};
    QTest::addRow("other case") << "acme-MSP" << QStringList{"acme-MSP"};
    QTest::addRow("empty") << "" << QStringList{""};
}

void TestXmppObservation::companyPoints()
{
    QFETCH(QString, key);
    QFETCH(QStringList, companies);
    QStringList keys;
    for (const XmppClientManager::CompanyPoint& point : observation::companyPoints(key)) {
        QVERIFY(point.domain.isEmpty());
        keys << point.key;
    }
    QCOMPARE(keys, companies);
}

void TestXmppObservation::resourceId_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("kept");
    // A stored resource is reused only when it is exactly 32 characters long; any other length, or
    // no value, yields a fresh 32-character id.
    QTest::addRow("32 characters") << QVariant("0123456789abcdef0123456789ABCDEF") << true;
    QTest::addRow("31 characters") << QVariant("0123456789abcdef0123456789ABCDE") << false;
    QTest::addRow("33 characters") << QVariant("0123456789abcdef0123456789ABCDEF0") << false;
    QTest::addRow("missing") << QVariant() << false;
}

void TestXmppObservation::resourceId()
{
    QFETCH(QVariant, stored);
    QFETCH(bool, kept);
    const auto settings = common::settings::createUserSettings();
    // The key is cleared first so that a value written by an earlier row does not leak into this
    // one.
    settings->remove("Network/XmppResource");
    if (stored.isValid())
        settings->setValue("Network/XmppResource", stored);
    const QString id = observation::resourceId(*settings);
    QCOMPARE(id.size(), 32);
    QCOMPARE(id == stored.toString(), kept);
    // Kept for the next start: the server sees one resource per installation.
    QCOMPARE(common::settings::createUserSettings()->value("Network/XmppResource").toString(), id);
    // A second call reads back the id just stored and returns it unchanged.
    QCOMPARE(observation::resourceId(*settings), id);
}

void TestXmppObservation::notLoggedIn()
{
    EncryptedSettings settings;
    settings.setValue("AuthData", login(false));
    AssistantWindow window(&settings, true);
    window.setPendingLink(PENDING_LINK);
    QSignalSpy released(&window, &AssistantWindow::openFennLinkDelayed);
    // Without a login, loading the list observes nothing, the window never becomes ready and the
    // link stays pending without being released.
    window.devicesModel()->setListData(listResponse());
    QVERIFY(window.clientManager()->observerKeys().isEmpty());
    QVERIFY(!window.isReady());
    QCOMPARE(window.pendingLink(), PENDING_LINK);
    QCOMPARE(released.size(), 0);
}

void TestXmppObservation::observationAndPendingLink()
{
    EncryptedSettings settings;
    settings.setValue("AuthData", login(true));
    AssistantWindow window(&settings, true);
    window.setPendingLink(PENDING_LINK);
    // The console reports the login it stored.
    window.onJsEvent("UserLoggedIn", "{}");
    QStringList readyAtRelease;
    // Records the link and the readiness at the moment of release; a ready window formats as 1,
    // and the release carries an empty token.
    connect(&window, &AssistantWindow::openFennLinkDelayed, this, [&](const QString& url, const QString& token) {
        QVERIFY(token.isEmpty());
        readyAtRelease << QStringLiteral("%1 %2").arg(url).arg(window.isReady());
    });
    QSignalSpy states(window.clientManager(), &XmppClientManager::xmppConnectionStates);

    // The list is in, the XMPP results are not: the link waits for them.
    window.devicesModel()->setListData(listResponse());
    // With a login, loading the list starts one observer, keyed by the login's company subdomain.
    QCOMPARE(window.clientManager()->observerKeys(), QStringList{"acme"});
    QVERIFY(!window.isReady());
    QVERIFY(readyAtRelease.isEmpty());

    QVERIFY(states.wait(30000));
    QCOMPARE(states.at(0).at(0).value<QList<LoxiXmppClientBase::ConnectionState>>().at(0).state,
             int(LoxiXmppClientBase::ConnectionState::Connected));
    // The pending link is released only after the connection states arrive, by which time the
    // window is ready; the release also clears the link, and observation leaves the model's
    // collector running.
    QCOMPARE(readyAtRelease, QStringList{PENDING_LINK + " 1"});
    QVERIFY(window.pendingLink().isEmpty());
    QVERIFY(window.devicesModel()->collector()->isActive());

    // A list loaded again starts observation again, without a second path for the answers.
    window.devicesModel()->setListData(listResponse());
    // Counts the records the simulator has logged so far, so that waitFor only looks at those
    // produced by this check.
    const int from = m_sim->records().size();
    QSignalSpy verdicts(&window, &AssistantWindow::checkConnectionResult);
    window.checkDeviceConnection(token(1));
    QTRY_COMPARE_WITH_TIMEOUT(verdicts.size(), 1, 15000);
    QCOMPARE(verdicts.at(0).at(0).toString(), token(1));
    QCOMPARE(verdicts.at(0).at(1).value<LoxiCheckResult>(), Reachable);
    // A short pause lets any duplicate answer arrive before the count is checked again.
    QTest::qWait(200);
    QCOMPARE(verdicts.size(), 1);

    // Sent by the company client of the login, with this installation's resource, to the device's agent.
    const QJsonObject received = m_sim->waitFor(
        [](const QJsonObject& r) { return field(r, "event") == "received" && field(r, "command") == "check_point"; },
        from);
    // The resource in the sender address is the one resourceId stored for this installation.
    const QString resource = common::settings::createUserSettings()->value("Network/XmppResource").toString();
    QCOMPARE(field(received, "from"),
             loxixmpp::COMPANY_SERVICE_PREFIX.toLower() + ".acme@" + XmppServer::domain() + "/qel-" + resource);
    QCOMPARE(field(received, "device"), token(1));
}

KESTRANE_TEST_MAIN_WITH(QApplication, TestXmppObservation)
#include "tst_xmppobservation.moc"
