/*
 * Drives an AssistantWindow in the test process against a real XMPP server with four simulated
 * devices, with a recording console whose calls can be read back. The test slots run in order and
 * share state: the login and device list start observation, a second device comes and goes, a
 * third is marked in session, the portal sends notices, and the logout tears everything down.
 * Device 0 stays online through all of them through m_always. m_presences records every presence
 * signal, and waitForStatus uses it to time how long a presence takes to reach the list.
 */
#include "assistant/assistantwindow.h"
#include "assistant/js.h"
#include "assistant/models/deviceslistmodel.h"
#include "assistant/models/filterproxymodel.h"
#include "assistant/models/updateinfocollector.h"
#include "common/settings/encryptedsettings.h"
#include "common/telemetry/auditlogger.h"
#include "common/telemetry/sentrellogger.h"
#include "tests/support/companyclients.h"
#include "tests/support/devicesim.h"
#include "tests/support/portalnotices.h"
#include "tests/support/testmain.h"
#include "tests/support/xmppserver.h"
#include "xmpp/client/loxixmppclientaccount.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>

using telemetry::internal::LogProvider;
using testsupport::DeviceSim;
using testsupport::XmppServer;

// The controller signed in against a real XMPP server with simulated devices:
// observation starts with the device list, presence reaches the list within a
// batch, the portal's notices reach the console, and the logout ends it all.
namespace {

// Used for the company clients the server serves, the AuthData company, and each device's address.
const QString COMPANY = QStringLiteral("acme");
// The company client's account: the service prefix and the company.
const QString COMPANY_CLIENT = loxixmpp::COMPANY_SERVICE_PREFIX.toLower() + QStringLiteral(".acme");
// Longer than any batch interval, shorter than the test's patience.
constexpr int kPresenceWaitMs = 20000;

// Collects the events whose key equals name, taking the event from a signal's second argument and
// unwrapping "keyValue" first. When the key holds an object, its userAuthStatus is compared
// instead; names(audit, "User Logged In", "newValue") finds the login audit record.
QList<QJsonObject> names(const QSignalSpy& spy, const QString& name, const char* key = "name")
{
    QList<QJsonObject> found;
    for (const QList<QVariant>& arguments : spy) {
        QJsonObject event = arguments.at(1).toJsonObject();
        if (event.contains("keyValue"))
            event = event.value("keyValue").toObject();
        const QJsonValue value = event.value(QLatin1String(key));
        const QString text =
            value.isObject() ? value.toObject().value("userAuthStatus").toString() : value.toString();
        if (text == name)
            found.append(event);
    }
    return found;
}

// A simulator limited to one device, so each test brings only its own device online.
DeviceSim::Options only(const QString& token)
{
    DeviceSim::Options options;
    options.devices = QStringList{token};
    return options;
}

// The console's calls for the portal's notices, in order.
QVariantList portalCalls(const AssistantWindow& window)
{
    // Each recorded call is a list whose first item is the function name; only names starting with
    // "event" or "update" are kept, in the order recorded.
    QVariantList selected;
    for (const QVariant& call : window.engine()->rootObjects().first()->property("calls").toList()) {
        const QString function = call.toList().value(0).toString();
        if (function.startsWith("event") || function.startsWith("update"))
            selected.append(call);
    }
    return selected;
}

} // namespace

class TestObservation final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void loginStartsObservation();
    void presenceInTheList();
    void deviceInSession();
    void portalNotices();
    void logoutEndsObservation();

private:
    // The tests compare it with 0 before presence and after going away, 2 once presence has
    // arrived, and 4 as set by deviceInSession.
    int status(const QString& token) const { return m_window->deviceInfo(token).currentStatus; }
    // Waits until the list shows the status; false after the wait. The time
    // from the presence to the list is returned in elapsedMs.
    bool waitForStatus(const QString& token, int expected, qint64* elapsedMs = nullptr);

    QTemporaryDir m_dir;
    QString m_fixtureFile;
    QStringList m_tokens;
    QJsonArray m_portalDevices;
    std::unique_ptr<XmppServer> m_server;
    std::unique_ptr<DeviceSim> m_always; // devices online from the start
    // Given to the window, and loginStartsObservation writes AuthData into it.
    EncryptedSettings m_settings;
    std::unique_ptr<AssistantWindow> m_window;
    std::unique_ptr<QSignalSpy> m_presences;
};

void TestObservation::initTestCase()
{
    // The software backend lets the console render without a GPU.
    QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
    LogProvider::registerIdType();
    m_server = std::make_unique<XmppServer>();
    testsupport::pointCompanyClientsAt(*m_server, {COMPANY});

    m_fixtureFile = m_dir.filePath("fixture.json");
    // Four devices with one entry each; the slots use tokens 0 to 3 in the fixture's order, each
    // for one purpose.
    DeviceSim::generateFixture(m_fixtureFile, 4, 1);
    QFile file(m_fixtureFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    for (const QJsonValue& item :
         QJsonDocument::fromJson(file.readAll()).object().value("devices").toArray()) {
        const QJsonObject portal = item.toObject().value("portal").toObject();
        m_portalDevices.append(portal);
        m_tokens.append(portal.value("mdm_token").toString());
    }
    // Only device 0 is online from the start; the others go online inside the slots that need
    // them.
    m_always = std::make_unique<DeviceSim>(*m_server, m_fixtureFile, only(m_tokens.at(0)));
    QVERIFY(m_always->waitOnline());

    m_window = std::make_unique<AssistantWindow>(&m_settings, true);
    m_window->setConsoleUrl(QUrl::fromLocalFile(QStringLiteral(TEST_DOCUMENTS "/recording.qml")));
    QVERIFY(m_window->start());
    // Created after start() so it records presence from the login on; waitForStatus scans it for
    // the device's address.
    m_presences = std::make_unique<QSignalSpy>(m_window->clientManager(),
                                               &XmppClientManager::devicePresencesInfoChanged);
}

void TestObservation::cleanupTestCase()
{
    m_presences.reset();
    m_window.reset();
    m_always.reset();
    m_server.reset();
}

// Polls every 20 ms for up to kPresenceWaitMs. The timer starts only when a presence signal for
// token.acme@domain is seen, so elapsedMs is the time from the presence to the list, not from this
// call; if the list already matched or no presence was seen, it is 0.
bool TestObservation::waitForStatus(const QString& token, int expected, qint64* elapsedMs)
{
    QElapsedTimer sincePresence;
    QDeadlineTimer deadline(kPresenceWaitMs);
    const QString address = token + QLatin1Char('.') + COMPANY + QLatin1Char('@') + XmppServer::domain();
    while (status(token) != expected) {
        if (deadline.hasExpired())
            return false;
        if (!sincePresence.isValid()) {
            for (const QList<QVariant>& arguments : qAsConst(*m_presences)) {
                if (arguments.at(0).toString() == address)
                    sincePresence.start();
            }
        }
        QTest::qWait(20);
    }
    if (elapsedMs)
        *elapsedMs = sincePresence.isValid() ? sincePresence.elapsed() : 0;
    return true;
}

// Order matters: AuthData is set before the login event, the list comes after it, and device 0
// must reach status 2 before later slots rely on the list.
void TestObservation::loginStartsObservation()
{
    QSignalSpy audit(&telemetry::audit::AuditLogger::instance(), &LogProvider::sendEvent);
    QSignalSpy sentrel(&telemetry::sentrel::SentrelLogger::instance(), &LogProvider::sendEvent);
    QSignalSpy results(m_window->clientManager(), &XmppClientManager::xmppConnectionStates);
    m_settings.setValue("AuthData", QJsonDocument(QJsonObject{{"isLoggedIn", true},
                                                              {"accountName", "nora@acme"},
                                                              {"companySubDomain", COMPANY},
                                                              {"displayName", "Nora Tech"},
                                                              {"authMode", 2}})
                                        .toJson(QJsonDocument::Compact));
    const QJsonObject login{
        {"locationName", "ONPREMISE"}, {"morvaDomain", XmppServer::domain()}, {"zeloDomain", "zelo.test"}};
    // The event is emitted on the bridge as the console would send it.
    Q_EMIT m_window->bridge()->onJsEvent(
        "UserLoggedIn", QString::fromUtf8(QJsonDocument(login).toJson(QJsonDocument::Compact)));
    QCOMPARE(names(audit, "User Logged In", "newValue").size(), 1);
    QCOMPARE(names(sentrel, "login successful").size(), 1);
    QVERIFY(m_window->clientManager()->observerKeys().isEmpty()); // not before the list

    const QString list =
        QString::fromUtf8(QJsonDocument(QJsonObject{{"status", "SUCCESS"}, {"data", m_portalDevices}})
                              .toJson(QJsonDocument::Compact));
    m_window->filterModel()->setListData(list);

    // The company client logs in and asks the devices for their presence.
    QVERIFY(results.wait(30000));
    // One observer per company, keyed by the company name.
    QCOMPARE(m_window->clientManager()->observerKeys(), QStringList{COMPANY});
    // The device must have received a presence subscription from the company client's account.
    const QJsonObject subscription = m_always->waitFor([](const QJsonObject& record) {
        return record.value("event") == QLatin1String("subscription") &&
               record.value("from").toString().startsWith(COMPANY_CLIENT);
    });
    QVERIFY(!subscription.isEmpty());
    QVERIFY(waitForStatus(m_tokens.at(0), 2));
}

void TestObservation::presenceInTheList()
{
    const QString token = m_tokens.at(1);
    QCOMPARE(status(token), 0);
    qint64 elapsed = 0;
    {
        DeviceSim device(*m_server, m_fixtureFile, only(token));
        QVERIFY(device.waitOnline());
        // The collector's batch interval bounds how long a presence may wait before the list shows
        // it.
        const qint64 interval = m_window->devicesModel()->collector()->interval().count();
        QVERIFY(waitForStatus(token, 2, &elapsed));
        QVERIFY2(elapsed <= interval + 1000, qPrintable(QStringLiteral("%1 ms").arg(elapsed)));
        // Cleared so that the wait for going offline times from the device's leaving presence, not
        // from the one already recorded.
        m_presences->clear();
    }
    const qint64 interval = m_window->devicesModel()->collector()->interval().count();
    QVERIFY(waitForStatus(token, 0, &elapsed));
    QVERIFY2(elapsed <= interval + 1000, qPrintable(QStringLiteral("%1 ms").arg(elapsed)));
    // Going away also resets the presence mark.
    QCOMPARE(m_window->deviceInfo(token).presenceMark, 0);
}

void TestObservation::deviceInSession()
{
    const QString token = m_tokens.at(2);
    // Status 4 is set before the device comes online, so the presence must not overwrite it.
    m_window->onDeviceCurrentStatusChanged(token, 4);
    {
        DeviceSim device(*m_server, m_fixtureFile, only(token));
        QVERIFY(device.waitOnline());
        // Online again, seen, and a batch later still in session: the batch
        // that would carry its presence goes out now.
        QTRY_VERIFY_WITH_TIMEOUT(m_window->deviceInfo(token).presenceMark == 2, kPresenceWaitMs);
        // Forcing the collector's tic sends out the batch at once instead of waiting an interval.
        m_window->devicesModel()->collector()->slTimerTic();
        QCOMPARE(status(token), 4);
    }
    // Gone: at once, not with the next batch.
    QTRY_COMPARE_WITH_TIMEOUT(status(token), 0, kPresenceWaitMs);
}

void TestObservation::portalNotices()
{
    testsupport::PortalNotices portal(*m_server);
    QVERIFY(portal.connectAndWait());
    const QList<QJsonObject> notices{
        QJsonObject{{"groupsChanges", QJsonObject{{"id", 101}}}},
        QJsonObject{{"groups", QJsonArray{101, 102}}},
        QJsonObject{{"deviceChanges", QJsonObject{{"action", "update"}}},
                    {"tokens", QJsonArray{m_tokens.at(3)}}},
    };
    for (const QJsonObject& notice : notices) {
        QVERIFY(portal.send(testsupport::PortalNotices::companyClient(COMPANY),
                            QString::fromUtf8(QJsonDocument(notice).toJson(QJsonDocument::Compact))));
    }
    // The groups' numbers arrive at the console as strings: [101, 102] becomes ids ["101", "102"].
    const QVariantList expected{
        QVariantList{"eventGroupsChanges", notices.at(0).toVariantMap()},
        QVariantList{"updateGroupsInfoByIds", QVariantMap{{"ids", QVariantList{"101", "102"}}}},
        QVariantList{"eventDevicesChanges", notices.at(2).toVariantMap()},
    };
    // In the order they were sent.
    QTRY_COMPARE_WITH_TIMEOUT(portalCalls(*m_window), expected, 10000);
}

void TestObservation::logoutEndsObservation()
{
    QSignalSpy audit(&telemetry::audit::AuditLogger::instance(), &LogProvider::sendEvent);
    QSignalSpy viewersClosed(m_window.get(), &AssistantWindow::closeViewer);
    // Set by the login in loginStartsObservation; the logout must report a positive session
    // duration and reset it to 0.
    const qint64 loggedInAt = m_window->loginTime();
    QVERIFY(loggedInAt > 0);

    Q_EMIT m_window->bridge()->onJsEvent("UserLoggedOut", "true");

    QCOMPARE(viewersClosed.count(), 1);
    QVERIFY(m_window->clientManager()->observerKeys().isEmpty());
    QCOMPARE(m_window->devicesModel()->rowCount(), 0);
    QVERIFY(!m_window->devicesModel()->collector()->isActive());
    const QList<QJsonObject> records = names(audit, "User Logged Out", "newValue");
    QCOMPARE(records.size(), 1);
    const QJsonObject duration =
        records.first().value("extraInfo").toObject().value("userSessionDuration").toObject();
    QVERIFY(duration.value("raw").toDouble() > 0);
    QCOMPARE(m_window->loginTime(), 0);

    // Presence of the devices no longer reaches the empty list.
    DeviceSim device(*m_server, m_fixtureFile, only(m_tokens.at(1)));
    // The list is checked right after the device is online, with no wait for a batch.
    QVERIFY(device.waitOnline());
    QCOMPARE(m_window->devicesModel()->rowCount(), 0);
}

KESTRANE_TEST_MAIN_WITH(QApplication, TestObservation)
#include "tst_observation.moc"
