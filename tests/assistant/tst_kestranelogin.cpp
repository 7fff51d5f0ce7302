#include "common/settings/encryptedsettings.h"
#include "common/settings/settingsstore.h"
#include "tests/assistant/kestranerun.h"
#include "tests/support/companyclients.h"
#include "tests/support/devicesim.h"
#include "tests/support/freeport.h"
#include "tests/support/portalnotices.h"
#include "tests/support/testmain.h"
#include "tests/support/xmppserver.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

using testsupport::DeviceSim;
using testsupport::KestraneRun;
using testsupport::XmppServer;

// Kestrane as a process, with a console that signs in as soon as it is loaded:
// a takeover link given at start waits for the device list and the XMPP
// results and then goes to the console's takeover, and the portal's notices
// reach the console's functions.
namespace {

// The console: reports the login and loads the list once it is loaded itself,
// and writes every call it receives to the log.
const char* CONSOLE = R"(import QtQuick 2.15
import QtQuick.Window 2.15

Window {
    Item {
        objectName: "QtCommunicationServiceObj"

        function onFullLoaded() {
            Transport.jsEvent("UserLoggedIn", JSON.stringify(%1))
            DeviceListModel.setListData(JSON.stringify(%2))
        }
        function runTakeover(token, type) {
            console.log("console call: runTakeover " + token + " [" + type + "]")
        }
        function eventGroupsChanges(event) {
            console.log("console call: eventGroupsChanges " + JSON.stringify(event))
        }
        function updateGroupsInfoByIds(event) {
            console.log("console call: updateGroupsInfoByIds " + JSON.stringify(event))
        }
    }
}
)";

QString compact(const QJsonValue& value)
{
    return QString::fromUtf8(value.isArray()
                                 ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                                 : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
}

// The link names its device by its token, as the portal's links do.
QString qelLink(const QString& token)
{
    const QByteArray params =
        QStringLiteral("token=%1&version=1.0&turnParams=stun:127.0.0.1:3478&os_type=3&loxi_token=x")
            .arg(token)
            .toUtf8()
            .toBase64();
    return QStringLiteral("qel://%1.windows@acme.%2/?params=%3")
        .arg(token, XmppServer::domain(),
             QString::fromLatin1(QUrl::toPercentEncoding(QString::fromLatin1(params))));
}

QStringList consoleCalls()
{
    QStringList calls;
    for (const QString& line : KestraneRun::log().split(QLatin1Char('\n'))) {
        const int at = line.indexOf(QLatin1String("console call: "));
        if (at >= 0)
            calls.append(line.mid(at + 14).trimmed());
    }
    return calls;
}

} // namespace

class TestKestraneLogin final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void startLinkAfterLogin();

private:
    QTemporaryDir m_dir;
    std::unique_ptr<XmppServer> m_server;
    std::unique_ptr<DeviceSim> m_sim;
    QJsonArray m_devices;
};

void TestKestraneLogin::initTestCase()
{
    m_server = std::make_unique<XmppServer>();
    testsupport::pointCompanyClientsAt(*m_server);
    const QString fixture = m_dir.filePath("fixture.json");
    DeviceSim::generateFixture(fixture, 2, 1);
    m_devices = DeviceSim::portalDevices(fixture);
    m_sim = std::make_unique<DeviceSim>(*m_server, fixture, DeviceSim::Options{});
    QVERIFY(m_sim->waitOnline());

    KestraneRun::clearLogs();
    const auto settings = common::settings::createUserSettings();
    settings->clear();
    // No telemetry: the collectors are not part of this test, and an unreachable one holds up the exit.
    settings->setValue("Environment/Name", "TEST");
    settings->setValue("telemetry/Sentrel/Enabled", false);
    settings->setValue("Telemetry/Audit/Enabled", false);
    settings->sync();
    KestraneRun::enableLogging();
    EncryptedSettings(nullptr).setValue("AuthData", QJsonDocument(QJsonObject{{"isLoggedIn", true},
                                                                              {"autoLoginEnabled", true},
                                                                              {"accountName", "nora@acme"},
                                                                              {"companySubDomain", "acme"},
                                                                              {"displayName", "Nora Tech"},
                                                                              {"authMode", 2}})
                                                        .toJson(QJsonDocument::Compact));
}

void TestKestraneLogin::cleanupTestCase()
{
    m_sim.reset();
    m_server.reset();
}

void TestKestraneLogin::startLinkAfterLogin()
{
    const QJsonObject login{{"locationName", "ONPREMISE"}, {"morvaDomain", XmppServer::domain()}};
    const QJsonObject list{{"status", "SUCCESS"}, {"data", m_devices}};
    QFile console(m_dir.filePath("console.qml"));
    QVERIFY(console.open(QIODevice::WriteOnly));
    console.write(QString::fromLatin1(CONSOLE).arg(compact(login), compact(list)).toUtf8());
    console.close();

    const QString token = m_devices.at(1).toObject().value("mdm_token").toString();
    KestraneRun kestrane(testsupport::freeTcpPort());
    kestrane.setEnvironment("KESTRANE_CONSOLE_URL", QUrl::fromLocalFile(console.fileName()).toString());
    kestrane.start({qelLink(token)});

    // Once signed in, listed and observed, the link's device goes to the console to take over.
    QTRY_COMPARE_WITH_TIMEOUT(consoleCalls(), QStringList{"runTakeover " + token + " []"}, 60000);
    const QString log = KestraneRun::log();
    QVERIFY(log.contains("All xmpp observers have connection results"));
    // The XMPP results start the status collector's warm-up, which says so once.
    QCOMPARE(log.mid(log.indexOf("All xmpp observers have connection results"))
                 .count("UpdateInfoCollector: started warm up with interval 2000 ms"),
             1);

    // A notice of the portal, from its own account, to this installation's company client.
    testsupport::PortalNotices portal(*m_server);
    QVERIFY(portal.connectAndWait());
    QVERIFY(portal.send(testsupport::PortalNotices::companyClient("acme"),
                        R"({"groups": [7, 3], "groupsChanges": {"id": 7}})"));
    const QStringList expected{"runTakeover " + token + " []", R"(updateGroupsInfoByIds {"ids":["7","3"]})",
                               R"(eventGroupsChanges {"groups":[7,3],"groupsChanges":{"id":7}})"};
    QTRY_COMPARE_WITH_TIMEOUT(consoleCalls(), expected, 20000);

    QVERIFY(kestrane.terminate());
}

KESTRANE_TEST_MAIN(TestKestraneLogin)
#include "tst_kestranelogin.moc"
