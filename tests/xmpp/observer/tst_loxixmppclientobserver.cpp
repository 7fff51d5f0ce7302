/*
 * Tests the client observer against a local XMPP test server and against presences injected
 * straight into its handler. Most tests connect an observer, which counts as ready once its roster
 * arrives, and one or more device peers to the same server, then read results from signal spies.
 * Watched devices are added to the observer's list and asked for presence subscriptions. Presence
 * changes are reported as one record per bare JID. Point checks and pings come back as verdicts,
 * and incoming messages and commands are either answered or passed on. One server, created in
 * initTestCase, is shared by every test except the server-kill test, which starts its own so that
 * killing it leaves the others connected.
 */
#include "tests/support/devicepeer.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmain.h"
#include "tests/support/xmppserver.h"
#include "tests/xmpp/client/controllerpoint.h"
#include "xmpp/client/loxixmppcommandextention.h"
#include "xmpp/client/loxixmpprostermanager.h"
#include "xmpp/observer/loxixmppclientobserver.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>
#include <QXmppRosterManager.h>
#include <QXmppUtils.h>

#include <memory>

using namespace std::chrono_literals;
using testsupport::DevicePeer;
using testsupport::XmppServer;

// Needed so that these enums can be data-table columns, fetched with QFETCH and carried in
// QVariant.
Q_DECLARE_METATYPE(DevicePeer::Answer)
Q_DECLARE_METATYPE(DevicePeer::Subscriptions)

namespace {

// Takes presences straight from the test, for senders the test server cannot
// produce (it folds nodes to lower case, and the company-service prefix is
// mixed case).
class InjectedObserver final : public LoxiXmppClientObserver
{
public:
    using LoxiXmppClientObserver::onPresenceReceived;

    // Builds a presence that has only its type and sender set and hands it to the handler
    // directly, so the observer reacts without ever connecting to a server.
    void inject(const QString& from, QXmppPresence::Type type = QXmppPresence::Available)
    {
        QXmppPresence presence(type);
        presence.setFrom(from);
        onPresenceReceived(presence);
    }
};

// Scans the spy from the newest record backwards and returns the info of the latest change for
// that bare JID. If there is none it returns a default-constructed info, so QTRY loops simply keep
// polling until the wanted change arrives.
LoxiDevicePresencesInfo lastInfo(const QSignalSpy& spy, const QString& bareJid)
{
    for (int i = spy.count() - 1; i >= 0; --i) {
        if (spy.at(i).at(0).toString() == bareJid)
            return spy.at(i).at(1).value<LoxiDevicePresencesInfo>();
    }
    return {};
}

} // namespace

// Each slot builds its own observer and devices and lets them be destroyed when it returns, so a
// device account logged in by one test is gone before the next test starts.
class TestLoxiXmppClientObserver : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void metaTypes();
    void watchedDeviceComesOnline();
    void ownAccountIsNotReported();
    void subscriptionNotGranted_data();
    void subscriptionNotGranted();
    void subscriptionRequests();
    void watchedListBeforeRoster();
    void presenceTable_data();
    void presenceTable();
    void presenceSnapshots();
    void serverKillReportsEveryDeviceOffline();
    void checkVerdicts_data();
    void checkVerdicts();
    void checkVerdictsWithoutDevice_data();
    void checkVerdictsWithoutDevice();
    void checksInFlight();
    void sonarAndMessages();
    void commandsToTheController();

private:
    // Returns null if no roster arrives within 20 s; callers wrap the result in QVERIFY.
    std::unique_ptr<LoxiXmppClientObserver> connectedObserver(XmppServer& server);
    // Every device made here uses the same token and company, so any two of them in one test are
    // resources of a single account.
    std::unique_ptr<DevicePeer>
    connectedDevice(const QString& resource = QStringLiteral("windows"),
                    DevicePeer::Subscriptions subscriptions = DevicePeer::Subscriptions::Accept);

    // Shared by most tests; serverKillReportsEveryDeviceOffline uses a server of its own.
    std::unique_ptr<XmppServer> m_server;
};

void TestLoxiXmppClientObserver::initTestCase()
{
    // QSignalSpy can only record signal arguments whose types are registered, and the client's
    // error signal carries this type.
    qRegisterMetaType<QXmppClient::Error>();
    m_server = std::make_unique<XmppServer>();
}

void TestLoxiXmppClientObserver::cleanupTestCase()
{
    // Stops the server after the last test, while the event loop is still running.
    m_server.reset();
}

std::unique_ptr<LoxiXmppClientObserver> TestLoxiXmppClientObserver::connectedObserver(XmppServer& server)
{
    // The spy is attached before connectToPoint so that a roster arriving quickly is not missed.
    auto observer = std::make_unique<LoxiXmppClientObserver>();
    QSignalSpy roster(observer.get(), &LoxiXmppClientBase::rosterReceived);
    observer->connectToPoint(controllerPoint(server));
    if (!roster.wait(20000))
        return nullptr;
    return observer;
}

std::unique_ptr<DevicePeer>
TestLoxiXmppClientObserver::connectedDevice(const QString& resource, DevicePeer::Subscriptions subscriptions)
{
    auto device = std::make_unique<DevicePeer>(*m_server, QStringLiteral("dev"), QStringLiteral("acme"),
                                               resource, subscriptions);
    // Login failure surfaces as null, which the calling test checks.
    if (!device->connectAndWait())
        return nullptr;
    return device;
}

void TestLoxiXmppClientObserver::metaTypes()
{
    LoxiXmppClientObserver observer;
    // Each name must be known to the meta-type system by the time an observer has been
    // constructed; the name is passed as the failure message.
    for (const char* name : {"QelPresenceInfoListPtr", "QelPresenceInfoSetPtr", "LoxiDevicePresencesInfo",
                             "LoxiCheckResult", "LoxiMessage", "LoxiCommandIq", "QList<QJsonObject>"})
        QVERIFY2(QMetaType::type(name) != QMetaType::UnknownType, name);
    // The name must resolve to the same id the template registration gives, not to a second
    // registration.
    QCOMPARE(QMetaType::type("QelPresenceInfoListPtr"), qMetaTypeId<QelPresenceInfoListPtr>());
    // The client type is 4, both from the accessor and inside the host info sent to peers.
    QCOMPARE(observer.clientType(), 4);
    QCOMPARE(observer.buildHostInfo().value("client_type").toInt(), 4);
}

// The device is created but not yet logged in, so the subscription request has to wait on the
// server.
void TestLoxiXmppClientObserver::watchedDeviceComesOnline()
{
    auto observer = connectedObserver(*m_server);
    QVERIFY(observer);
    QSignalSpy changes(observer.get(), &LoxiXmppClientObserver::devicePresencesInfoChanged);
    auto agent = std::make_unique<DevicePeer>(*m_server, QStringLiteral("dev"), QStringLiteral("acme"));
    const QString bare = agent->bareJid();

    // A full JID is accepted, and its state is then tracked under the bare JID.
    observer->addItemsToObservable({agent->fullJid()});
    // The roster has already arrived, so the request is sent at once and the state changes without
    // a further call.
    QCOMPARE(observer->observableState(bare), int(LoxiXmppClientObserver::SubscriptionRequested));

    // The request waits on the server until the device logs in and approves it.
    QVERIFY(agent->connectAndWait());
    // A subscription of type To means the observer now receives the device's presence.
    QTRY_COMPARE_WITH_TIMEOUT(observer->rosterManager()->getRosterEntry(bare).subscriptionType(),
                              QXmppRosterIq::Item::To, 20000);
    // The first agent resource online gives client type 1 and OS type 1.
    QTRY_COMPARE_WITH_TIMEOUT(lastInfo(changes, bare).clientTypes, 1, 20000);
    LoxiDevicePresencesInfo info = lastInfo(changes, bare);
    QCOMPARE(info.osType, 1);
    QCOMPARE(info.bareJid, bare);
    QCOMPARE(info.user, agent->token());

    // A second resource of the same account adds its own flag, 1 plus 8, so the expected value
    // becomes 9.
    auto remoting = agent->anotherResource(QStringLiteral("loxi-remoting"));
    QVERIFY(remoting->connectAndWait());
    QTRY_COMPARE_WITH_TIMEOUT(lastInfo(changes, bare).clientTypes, 9, 20000);

    agent->client().disconnectFromServer();
    // With the agent gone only the remoting flag 8 is left, yet the OS type from the agent is
    // kept.
    QTRY_COMPARE_WITH_TIMEOUT(lastInfo(changes, bare).clientTypes, 8, 20000);
    QCOMPARE(lastInfo(changes, bare).osType, 1);

    // The subscription now delivers: a reconnection sends nothing again.
    QCOMPARE(observer->observableState(bare), int(LoxiXmppClientObserver::SubscriptionRequested));
    // The changed flag stays clear, so a reconnect has nothing to send again.
    QVERIFY(!observer->isObservableChanged());
}

// Another login of the controller's own account must not show up as a device.
void TestLoxiXmppClientObserver::ownAccountIsNotReported()
{
    const LoxiXmppClientPointInfo point = controllerPoint(*m_server);
    LoxiXmppClientObserver observer;
    QSignalSpy roster(&observer, &LoxiXmppClientBase::rosterReceived);
    observer.connectToPoint(point);
    QVERIFY(roster.wait(20000));
    QSignalSpy changes(&observer, &LoxiXmppClientObserver::devicePresencesInfoChanged);
    // Spies on the raw client to prove that the presences did arrive and were filtered out, not
    // simply lost.
    QSignalSpy presences(observer.client(), &QXmppClient::presenceReceived);

    // A second login of the controller's own account.
    QXmppClient second;
    // Copies the observer's own credentials and changes only the resource, giving a second
    // resource of the same account.
    QXmppConfiguration configuration = observer.client()->configuration();
    configuration.setResource(QStringLiteral("windows"));
    second.connectToServer(configuration);
    // The first presence is the second login coming online, and its bare JID is the observer's
    // own.
    QTRY_VERIFY_WITH_TIMEOUT(presences.count() > 0, 20000);
    QCOMPARE(QXmppUtils::jidToBareJid(presences.first().first().value<QXmppPresence>().from()),
             observer.ownBareJid());
    second.disconnectFromServer();
    // Waits for the offline presence too, so that both directions have been checked before
    // counting changes.
    QTRY_VERIFY_WITH_TIMEOUT(presences.count() > 1, 20000);
    QCOMPARE(changes.count(), 0);
}

// Covers both ways a device can fail to grant a subscription: refusing it and never answering.
void TestLoxiXmppClientObserver::subscriptionNotGranted_data()
{
    QTest::addColumn<DevicePeer::Subscriptions>("subscriptions");
    QTest::addRow("refused") << DevicePeer::Subscriptions::Refuse;
    QTest::addRow("ignored") << DevicePeer::Subscriptions::Ignore;
}

void TestLoxiXmppClientObserver::subscriptionNotGranted()
{
    QFETCH(DevicePeer::Subscriptions, subscriptions);
    // The device logs in first, so the request reaches it at once instead of waiting on the
    // server.
    auto device = connectedDevice(QStringLiteral("windows"), subscriptions);
    QVERIFY(device);
    auto* deviceRoster = device->client().findExtension<QXmppRosterManager>();
    // Counts the subscription requests that reach the device.
    QSignalSpy asked(deviceRoster, &QXmppRosterManager::subscriptionReceived);
    auto observer = connectedObserver(*m_server);
    QVERIFY(observer);
    QSignalSpy changes(observer.get(), &LoxiXmppClientObserver::devicePresencesInfoChanged);

    observer->addItemsToObservable({device->bareJid()});
    QVERIFY(asked.wait(20000));
    // Asked once and not again: the item keeps its state, and the device's
    // presence never comes.
    observer->addItemsToObservable({});
    observer->addItemsToObservable({device->bareJid()});
    // Half a second of silence is taken as proof that no second request was sent.
    QVERIFY(!asked.wait(500));
    QCOMPARE(asked.count(), 1);
    QCOMPARE(observer->observableState(device->bareJid()),
             int(LoxiXmppClientObserver::SubscriptionRequested));
    // At most the server's offline notice for a refusal.
    for (const QList<QVariant>& change : qAsConst(changes))
        QCOMPARE(change.at(1).value<LoxiDevicePresencesInfo>().clientTypes, 0);
    // The watched snapshot holds only devices whose presence has arrived, so it stays empty here.
    QVERIFY(observer->getPresencesInfo()->isEmpty());
}

void TestLoxiXmppClientObserver::subscriptionRequests()
{
    auto observer = connectedObserver(*m_server);
    QVERIFY(observer);
    QSignalSpy changes(observer.get(), &LoxiXmppClientObserver::devicePresencesInfoChanged);
    // This device never answers subscription requests, so any presence from it could only come
    // through a request it approved.
    auto watched = connectedDevice(QStringLiteral("windows"), DevicePeer::Subscriptions::Ignore);
    QVERIFY(watched);
    auto stranger = connectedDevice(QStringLiteral("windows"));
    QVERIFY(stranger);
    // Adding the watched device while connected sends its request now, before the spy below
    // exists, so that request is not counted.
    observer->addItemToObservable(watched->bareJid());

    // Both ask for the controller's presence: both are refused; only the
    // stranger is asked back (the watched device is asked by the watched list).
    auto* watchedRoster = watched->client().findExtension<QXmppRosterManager>();
    auto* strangerRoster = stranger->client().findExtension<QXmppRosterManager>();
    QSignalSpy watchedAsked(watchedRoster, &QXmppRosterManager::subscriptionReceived);
    // Both devices ask to subscribe to the observer's presence.
    watchedRoster->subscribe(observer->ownBareJid());
    strangerRoster->subscribe(observer->ownBareJid());

    // The stranger accepts the request in return, so its presence arrives.
    QTRY_COMPARE_WITH_TIMEOUT(lastInfo(changes, stranger->bareJid()).clientTypes, 1, 20000);
    // On the stranger's side From means the observer receives its presence while the stranger's
    // own request was refused; a granted request would have made it Both.
    QTRY_COMPARE_WITH_TIMEOUT(strangerRoster->getRosterEntry(observer->ownBareJid()).subscriptionType(),
                              QXmppRosterIq::Item::From, 20000);
    // The watched device ends with no subscription either way: its request was refused and it
    // ignored the observer's request.
    QCOMPARE(watchedRoster->getRosterEntry(observer->ownBareJid()).subscriptionType(),
             QXmppRosterIq::Item::None);
    // The observer did not send the watched device a second request in reply.
    QCOMPARE(watchedAsked.count(), 0);
    // Unwatched devices are reported but not part of the watched snapshot.
    QVERIFY(observer->getPresencesInfo()->isEmpty());
    // A list passed explicitly reaches devices outside the watched list.
    QCOMPARE(observer->getPresencesInfo({stranger->bareJid()})->size(), 1);
}

void TestLoxiXmppClientObserver::watchedListBeforeRoster()
{
    // The device is online before the observer connects, so the later request is answered at once.
    auto device = connectedDevice();
    QVERIFY(device);
    const QString other = "dev.globex@" + XmppServer::domain();
    LoxiXmppClientObserver observer;
    // Before any connection the item is stored with state 0 and the list is marked changed.
    observer.addItemToObservable(device->fullJid());
    QVERIFY(observer.isObservableChanged());
    QCOMPARE(observer.observableState(device->bareJid()), 0);
    // Another resource of the same device is the same item.
    observer.addItemToObservable(device->bareJid() + "/loxi-remoting");
    observer.addItemsToObservable({other});
    QCOMPARE(observer.observableState(other), 0);

    QSignalSpy roster(&observer, &LoxiXmppClientBase::rosterReceived);
    observer.connectToPoint(controllerPoint(*m_server));
    // Receiving the roster alone sends nothing; the state is still 0 afterwards.
    QVERIFY(roster.wait(20000));
    QCOMPARE(observer.observableState(device->bareJid()), 0);
    // Captures log output from here on, so only warnings raised by the call below are counted.
    testsupport::LogCapture log;
    // Processing the list, triggered here by an empty call, sends the stored requests and clears
    // the changed flag.
    observer.addItemsToObservable({});
    QCOMPARE(observer.observableState(device->bareJid()), int(LoxiXmppClientObserver::SubscriptionRequested));
    QCOMPARE(observer.observableState(other), int(LoxiXmppClientObserver::SubscriptionRequested));
    QVERIFY(!observer.isObservableChanged());
    // Another company than the controller's own is logged, and asked all the same.
    QCOMPARE(log.count(QtWarningMsg, "INVALID Observing: " + other + " vs " + observer.ownBareJid()), 1);
    QTRY_COMPARE_WITH_TIMEOUT(observer.rosterManager()->getRosterEntry(device->bareJid()).subscriptionType(),
                              QXmppRosterIq::Item::To, 20000);

    // Removing drops the item from the list and from the roster.
    observer.removeItemsFromObservable({device->bareJid()});
    QCOMPARE(observer.observableState(device->bareJid()), -1);
    QTRY_VERIFY_WITH_TIMEOUT(!observer.rosterManager()->getRosterBareJids().contains(device->bareJid()),
                             20000);
    // Clearing the list leaves every former item at -1.
    observer.clearObservable();
    QCOMPARE(observer.observableState(other), -1);
}

// Expected values follow from the rows below: agent resources give 1, loxi-remoting gives 8,
// vnc-remoting gives 16, and flags of online resources add up, so agent plus remoting is 9.
void TestLoxiXmppClientObserver::presenceTable_data()
{
    // Each step: a resource of dev.acme coming online (+) or going offline (-).
    QTest::addColumn<QStringList>("steps");
    // One expected value for each step, in step order.
    QTest::addColumn<QList<int>>("clientTypes"); // after each step
    QTest::addColumn<QList<int>>("osTypes");

    // After the agent leaves, 8 remains and the OS type 1 is kept.
    QTest::addRow("agent, then remoting, agent leaves")
        << QStringList{"+windows-7", "+loxi-remoting", "-windows-7"} << QList<int>{1, 9, 8}
        << QList<int>{1, 1, 1};
    // The Windows resource text sorts after the macOS one.
    QTest::addRow("macOS and Windows agents")
        << QStringList{"+osx-client", "+windows"} << QList<int>{1, 1} << QList<int>{4, 1};
    QTest::addRow("Windows then macOS agent")
        << QStringList{"+windows", "+osx-client", "-windows"} << QList<int>{1, 1, 1} << QList<int>{1, 1, 4};
    // An unknown resource adds no flag, so 16 stays and then drops to 0.
    QTest::addRow("vnc and unknown resources") << QStringList{"+vnc-remoting", "+phone", "-vnc-remoting"}
                                               << QList<int>{16, 16, 0} << QList<int>{0, 0, 0};
    // Even an offline presence from a resource never seen produces one change record with 0 and 0.
    QTest::addRow("offline never seen") << QStringList{"-windows"} << QList<int>{0} << QList<int>{0};
    // A duplicate online presence changes nothing, and the single offline presence then clears it;
    // the OS type stays 1 after the flags are cleared.
    QTest::addRow("same resource twice")
        << QStringList{"+windows", "+windows", "-windows"} << QList<int>{1, 1, 0} << QList<int>{1, 1, 1};
}

// Injected presences need no connection, so each row runs without a server.
void TestLoxiXmppClientObserver::presenceTable()
{
    QFETCH(QStringList, steps);
    QFETCH(QList<int>, clientTypes);
    QFETCH(QList<int>, osTypes);

    InjectedObserver observer;
    QSignalSpy changes(&observer, &LoxiXmppClientObserver::devicePresencesInfoChanged);
    const QString bare = "dev.acme@" + XmppServer::domain();
    // Each step must emit exactly one change, which is why the count is compared to i + 1.
    for (int i = 0; i < steps.size(); ++i) {
        const QString& step = steps.at(i);
        // The first character selects the presence type and the rest of the step text is the
        // resource.
        observer.inject(bare + "/" + step.mid(1),
                        step.startsWith('+') ? QXmppPresence::Available : QXmppPresence::Unavailable);
        QCOMPARE(changes.count(), i + 1);
        const auto info = changes.last().at(1).value<LoxiDevicePresencesInfo>();
        QCOMPARE(changes.last().at(0).toString(), bare);
        QCOMPARE(info.bareJid, bare);
        // The user field is the node text before the company part.
        QCOMPARE(info.user, QStringLiteral("dev"));
        QCOMPARE(info.clientTypes, clientTypes.at(i));
        QCOMPARE(info.osType, osTypes.at(i));
    }
}

// Checks both snapshot forms: the watched list alone, and a list of JIDs passed in.
void TestLoxiXmppClientObserver::presenceSnapshots()
{
    InjectedObserver observer;
    const QString d = "@" + XmppServer::domain();
    // Added in reverse order on purpose; the snapshot below comes back sorted by bare JID, a
    // before b.
    observer.addItemsToObservable({"b.acme" + d, "a.acme" + d});
    observer.inject("b.acme" + d + "/windows");
    observer.inject("a.acme" + d + "/loxi-remoting");
    // This device is outside the watched list, so it appears only in the explicit list.
    observer.inject("unwatched.acme" + d + "/osx-client");
    // The company-service prefix is mixed case; the test server would fold it.
    const QString service = "covejobwbtFMNOEZQCHEYULMYC915215.acme" + d;
    // Injected directly because the test server would change the case of this prefix.
    observer.inject(service + "/windows");
    // Offline from a device never seen: a record, but no entry.
    observer.inject("ghost.acme" + d + "/windows", QXmppPresence::Unavailable);
    // Other presence types change nothing.
    observer.inject("a.acme" + d + "/windows", QXmppPresence::Subscribe);

    // Only watched devices that have an entry appear, so this gives 2 items, not 4.
    const QelPresenceInfoListPtr watched = observer.getPresencesInfo();
    QCOMPARE(watched->size(), 2);
    QCOMPARE(watched->at(0).bareJid, "a.acme" + d);
    QCOMPARE(watched->at(0).clientTypes, 8);
    QCOMPARE(watched->at(1).bareJid, "b.acme" + d);
    QCOMPARE(watched->at(1).clientTypes, 1);

    // Five JIDs are asked for and three come back, in the order asked: the ghost has no entry, and
    // the full JID of a does not match its bare-JID entry.
    const QelPresenceInfoListPtr listed = observer.getPresencesInfo(
        {service, "unwatched.acme" + d, "ghost.acme" + d, "a.acme" + d + "/loxi-remoting", "b.acme" + d});
    QCOMPARE(listed->size(), 3);
    // The mixed-case service account reports client type 4, and its whole prefix is the user.
    QCOMPARE(listed->at(0).clientTypes, 4);
    QCOMPARE(listed->at(0).user, QStringLiteral("covejobwbtFMNOEZQCHEYULMYC915215"));
    QCOMPARE(listed->at(1).clientTypes, 1);
    // The unwatched device's macOS agent gives client type 1 and OS type 4.
    QCOMPARE(listed->at(1).osType, 4);
    QCOMPARE(listed->at(2).bareJid, "b.acme" + d);
}

void TestLoxiXmppClientObserver::serverKillReportsEveryDeviceOffline()
{
    // A server of its own, so killing it leaves the shared server running.
    XmppServer server;
    auto observer = connectedObserver(server);
    QVERIFY(observer);
    std::vector<std::unique_ptr<DevicePeer>> devices;
    QStringList bareJids;
    QSignalSpy changes(observer.get(), &LoxiXmppClientObserver::devicePresencesInfoChanged);
    // Added in non-sorted order to show that the offline reports come out sorted.
    for (const char* token : {"c", "a", "b"}) {
        devices.push_back(std::make_unique<DevicePeer>(server, token, QStringLiteral("acme")));
        QVERIFY(devices.back()->connectAndWait());
        bareJids << devices.back()->bareJid();
        observer->addItemsToObservable({devices.back()->bareJid()});
        // Each device is confirmed online before the next one is added.
        QTRY_COMPARE_WITH_TIMEOUT(lastInfo(changes, bareJids.last()).clientTypes, 1, 20000);
    }
    // Sorted to match the order of the offline reports.
    bareJids.sort();

    QStringList events;
    // Records changes and the disconnect in one list, so their relative order can be checked.
    connect(observer.get(), &LoxiXmppClientObserver::devicePresencesInfoChanged, this,
            [&events](const QString& bareJid, const LoxiDevicePresencesInfo& info) {
                events << bareJid + ":" + QString::number(info.clientTypes);
            });
    connect(observer.get(), &LoxiXmppClientBase::xmppDisconnected, this,
            [&events] { events << QStringLiteral("disconnected"); });
    server.kill();
    QTRY_VERIFY_WITH_TIMEOUT(events.contains("disconnected"), 20000);
    // Every watched device is reported offline once, sorted by bare JID, and all before the
    // disconnect signal.
    QCOMPARE(events, (QStringList{bareJids.at(0) + ":0", bareJids.at(1) + ":0", bareJids.at(2) + ":0",
                                  "disconnected"}));
    // State 0 is the disconnected connection state.
    QCOMPARE(observer->currentConnectionState().state, 0);
    QVERIFY(observer->getPresencesInfo()->isEmpty());
    // The watched list stays for the next connection.
    QCOMPARE(observer->observableState(bareJids.first()), int(LoxiXmppClientObserver::SubscriptionRequested));
}

// result is the verdict code: 0 for reachable and 1 for not reachable.
void TestLoxiXmppClientObserver::checkVerdicts_data()
{
    QTest::addColumn<DevicePeer::Answer>("answer");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QXmppStanza::Error::Condition>("condition");
    QTest::addColumn<bool>("ping");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<int>("result");
    // The device's answer body appears as data only when a result carrying a payload arrives;
    // every other case gives an empty object.
    QTest::addColumn<QString>("data"); // the verdict's data as compact JSON

    using C = QXmppStanza::Error;
    // The device answers with its own version values, not the ones sent in the request.
    const QString answer = R"({"fenn_protocol_ver":"0.0","loxi_protocol_ver":"1.0"})";
    QTest::addRow("answers") << DevicePeer::Answer::Result << answer << C::UndefinedCondition << false
                             << 20000 << 0 << answer;
    QTest::addRow("ping answered") << DevicePeer::Answer::Result << answer << C::UndefinedCondition << true
                                   << 20000 << 0 << answer;
    // An error for a command the device does not support still counts as reachable, with empty
    // data.
    QTest::addRow("not implemented, loxi element") << DevicePeer::Answer::ErrorWithPayload << answer
                                                   << C::FeatureNotImplemented << false << 20000 << 0 << "{}";
    QTest::addRow("not implemented, bare error") << DevicePeer::Answer::ErrorWithoutPayload << QString()
                                                 << C::FeatureNotImplemented << false << 20000 << 0 << "{}";
    // subscription-required and item-not-found errors both count as not reachable.
    QTest::addRow("subscription required") << DevicePeer::Answer::ErrorWithPayload << answer
                                           << C::SubscriptionRequired << false << 20000 << 1 << "{}";
    QTest::addRow("bare error") << DevicePeer::Answer::ErrorWithoutPayload << QString() << C::ItemNotFound
                                << true << 20000 << 1 << "{}";
    QTest::addRow("bare result") << DevicePeer::Answer::ResultWithoutPayload << QString()
                                 << C::UndefinedCondition << false << 20000 << 0 << "{}";
    // The silent rows use a 300 ms time-out so that the time-out gives the verdict quickly.
    QTest::addRow("silent") << DevicePeer::Answer::Silent << QString() << C::UndefinedCondition << false
                            << 300 << 1 << "{}";
    QTest::addRow("silent ping") << DevicePeer::Answer::Silent << QString() << C::UndefinedCondition << true
                                 << 300 << 1 << "{}";
}

void TestLoxiXmppClientObserver::checkVerdicts()
{
    QFETCH(DevicePeer::Answer, answer);
    QFETCH(QString, body);
    QFETCH(QXmppStanza::Error::Condition, condition);
    QFETCH(bool, ping);
    QFETCH(int, timeoutMs);
    QFETCH(int, result);
    QFETCH(QString, data);

    auto observer = connectedObserver(*m_server);
    QVERIFY(observer);
    auto device = connectedDevice();
    QVERIFY(device);
    // UndefinedCondition marks the rows without an error, which use the overload that takes no
    // condition.
    if (condition == QXmppStanza::Error::UndefinedCondition)
        device->script(QStringLiteral("check_point"), answer, body);
    else
        device->script(QStringLiteral("check_point"), answer, body, condition);
    QSignalSpy requests(device.get(), &DevicePeer::commandReceived);
    QSignalSpy checks(observer.get(), &LoxiXmppClientObserver::checkPointResult);
    QSignalSpy pings(observer.get(), &LoxiXmppClientObserver::pingPointResult);
    // Verdicts must not also come out as generic command responses; checked at the end.
    QSignalSpy responses(observer.get(), &LoxiXmppClientBase::sigLoxiCommandResponse);

    if (ping)
        observer->pingPoint(device->fullJid(), std::chrono::milliseconds(timeoutMs));
    else
        observer->checkPoint(device->fullJid(), std::chrono::milliseconds(timeoutMs));
    // A ping reports on its own signal, so the spy to wait on is chosen by the row.
    QSignalSpy& verdicts = ping ? pings : checks;
    QVERIFY(verdicts.wait(20000));

    // Both kinds send a check_point get; a ping is told apart by the ping_ id prefix and the added
    // ping field.
    const auto request = requests.first().first().value<LoxiCommandIq>();
    QCOMPARE(request.id().startsWith("ping_"), ping);
    QCOMPARE(int(request.type()), int(QXmppIq::Get));
    QJsonObject expectedBody{{"loxi_protocol_ver", "1.0"}, {"fenn_protocol_ver", "1.0"}};
    if (ping)
        expectedBody.insert("ping", true);
    // The request body carries the observer's versions, 1.0 and 1.0, whatever the device will
    // answer.
    QCOMPARE(request.jsonBody(), expectedBody);

    QCOMPARE(verdicts.first().at(0).toString(), device->fullJid());
    QCOMPARE(int(verdicts.first().at(1).value<LoxiCheckResult>()), result);
    // Compared as compact JSON so that the expected text matches byte for byte.
    QCOMPARE(QJsonDocument(verdicts.first().at(2).toJsonObject()).toJson(QJsonDocument::Compact),
             data.toUtf8());
    // Exactly one verdict, also after the time-out would have passed.
    QTest::qWait(timeoutMs < 1000 ? timeoutMs + 200 : 200);
    QCOMPARE(checks.count() + pings.count(), 1);
    QCOMPARE(responses.count(), 0);
}

// The account never logs in with a device peer, so the answer comes from the server or from a
// plain client.
void TestLoxiXmppClientObserver::checkVerdictsWithoutDevice_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("result");
    // The server answers for an account without that resource online; a plain
    // client that does not know the command answers feature-not-implemented.
    QTest::addRow("offline full JID") << "offline" << 1;
    QTest::addRow("offline bare JID") << "offline-bare" << 1;
    QTest::addRow("unknown account") << "unknown" << 1;
    QTest::addRow("plain client") << "plain" << 0;
}

// The 30 s time-out is well above the 10 s bound checked below, so a verdict in time proves it
// came from an answer.
void TestLoxiXmppClientObserver::checkVerdictsWithoutDevice()
{
    QFETCH(QString, target);
    QFETCH(int, result);

    auto observer = connectedObserver(*m_server);
    QVERIFY(observer);
    DevicePeer device(*m_server, QStringLiteral("dev"), QStringLiteral("acme"));
    QXmppClient plain;
    QString jid;
    if (target == "offline") {
        jid = device.fullJid();
    } else if (target == "offline-bare") {
        jid = device.bareJid();
    } else if (target == "unknown") {
        jid = "nobody.acme@" + XmppServer::domain() + "/windows";
    } else {
        QXmppConfiguration configuration;
        configuration.setHost(XmppServer::host());
        configuration.setPort(m_server->port());
        configuration.setDomain(XmppServer::domain());
        configuration.setUser(device.token() + ".acme");
        configuration.setPassword(QStringLiteral("device-secret"));
        configuration.setResource(QStringLiteral("windows"));
        QSignalSpy connected(&plain, &QXmppClient::connected);
        plain.connectToServer(configuration);
        QVERIFY(connected.wait(20000));
        jid = device.fullJid();
    }
    QSignalSpy checks(observer.get(), &LoxiXmppClientObserver::checkPointResult);
    QElapsedTimer clock;
    clock.start();
    observer->checkPoint(jid, 30000ms);
    QVERIFY(checks.wait(20000));
    // A verdict that took 10 s or more is treated as coming from the time-out, which fails the
    // test.
    QVERIFY2(clock.elapsed() < 10000, "the answer, not the time-out, gives the verdict");
    QCOMPARE(int(checks.first().at(1).value<LoxiCheckResult>()), result);
    // No verdict in these cases carries data.
    QCOMPARE(checks.first().at(2).toJsonObject(), QJsonObject());
}

void TestLoxiXmppClientObserver::checksInFlight()
{
    auto observer = connectedObserver(*m_server);
    QVERIFY(observer);
    auto device = connectedDevice();
    QVERIFY(device);
    QSignalSpy checks(observer.get(), &LoxiXmppClientObserver::checkPointResult);
    QSignalSpy requests(device.get(), &DevicePeer::commandReceived);

    // Two checks of one device: two verdicts.
    observer->checkPoint(device->fullJid(), 20000ms);
    observer->checkPoint(device->fullJid(), 20000ms);
    QTRY_COMPARE_WITH_TIMEOUT(checks.count(), 2, 20000);
    QVERIFY(requests.at(0).first().value<LoxiCommandIq>().id() !=
            requests.at(1).first().value<LoxiCommandIq>().id());
    checks.clear();

    // An answer after the time-out gives no second verdict.
    device->script(QStringLiteral("check_point"), DevicePeer::Answer::Silent);
    observer->checkPoint(device->fullJid(), 200ms);
    QVERIFY(checks.wait(20000));
    QCOMPARE(checks.first().at(0).toString(), device->fullJid());
    // A result with the timed-out request's id is sent back by hand; the observer no longer tracks
    // that id, so no second verdict follows.
    LoxiCommandIq late;
    late.setId(requests.last().first().value<LoxiCommandIq>().id());
    late.setType(QXmppIq::Result);
    late.setTo(observer->ownBareJid() + "/qel-test");
    late.setCommand(QStringLiteral("check_point"));
    late.setBody(QStringLiteral("{}"));
    device->client().sendPacket(late);
    QVERIFY(!checks.wait(500));
    QCOMPARE(checks.count(), 1);
    checks.clear();

    // Disconnecting while a check is in flight: no verdict at all.
    observer->checkPoint(device->fullJid(), 300ms);
    observer->disconnectClient();
    QVERIFY(!checks.wait(800));

    // Not connected: not reachable at once, under the JID asked for.
    const QString bare = device->bareJid();
    // When not connected the verdict comes synchronously inside checkPoint, with result 1 and the
    // bare JID exactly as passed.
    observer->checkPoint(bare, 20000ms);
    QCOMPARE(checks.count(), 1);
    QCOMPARE(checks.first().at(0).toString(), bare);
    QCOMPARE(int(checks.first().at(1).value<LoxiCheckResult>()), 1);
}

void TestLoxiXmppClientObserver::sonarAndMessages()
{
    auto observer = connectedObserver(*m_server);
    QVERIFY(observer);
    // The value set here comes back in the host info as morva_user.
    observer->setMorvaUser(QStringLiteral("tech@example.com"));
    auto device = connectedDevice();
    QVERIFY(device);
    QSignalSpy sonars(observer.get(), &LoxiXmppClientObserver::sonarPingReceived);
    QSignalSpy messages(observer.get(), &LoxiXmppClientObserver::sigLoxiMessage);
    QSignalSpy echoes(device.get(), &DevicePeer::loxiMessageReceived);
    const QString to = observer->ownBareJid() + "/qel-test";

    // A sonar_ping is answered with a sonar_echo chat message carrying the host info, and it is
    // also reported on its own signal.
    device->sendLoxiMessage(to, QStringLiteral("sonar_ping"), QStringLiteral(R"({"seq":1})"));
    QVERIFY(echoes.wait(20000));
    QCOMPARE(sonars.count(), 1);
    QCOMPARE(sonars.first().first().value<LoxiMessage>().from(), device->fullJid());
    const auto echo = echoes.first().first().value<LoxiMessage>();
    QCOMPARE(echo.command(), QStringLiteral("sonar_echo"));
    QCOMPARE(echo.from(), to);
    QCOMPARE(int(echo.type()), int(QXmppMessage::Chat));
    const QJsonObject info = QJsonDocument::fromJson(echo.body().toUtf8()).object();
    QCOMPARE(info, observer->buildHostInfo());
    QCOMPARE(info.value("client_type").toInt(), 4);
    QCOMPARE(info.value("morva_user").toString(), QStringLiteral("tech@example.com"));

    // Every other command is passed on, and only sonar_ping is answered.
    for (const char* command : {"sonar_echo", "server_event"})
        device->sendLoxiMessage(to, QString::fromLatin1(command), QStringLiteral("{}"));
    QTRY_COMPARE_WITH_TIMEOUT(messages.count(), 2, 20000);
    QCOMPARE(messages.at(0).first().value<LoxiMessage>().command(), QStringLiteral("sonar_echo"));
    QCOMPARE(messages.at(1).first().value<LoxiMessage>().command(), QStringLiteral("server_event"));
    QCOMPARE(sonars.count(), 1);
    QCOMPARE(echoes.count(), 1);
}

void TestLoxiXmppClientObserver::commandsToTheController()
{
    auto observer = connectedObserver(*m_server);
    QVERIFY(observer);
    const auto receiver = observer->hostCommandReceiver();
    QVERIFY(receiver);
    // The receiver belongs to this observer.
    QCOMPARE(receiver->client(), observer.get());
    // One object under one name, for commands and for answers.
    QVERIFY(!observer->registerCommandHandler(LoxiXmppClientObserver::HOST_RECEIVER_HANDLER_NAME, receiver));
    QVERIFY(!observer->registerResponseHandler(LoxiXmppClientObserver::HOST_RECEIVER_HANDLER_NAME, receiver));

    auto device = connectedDevice();
    QVERIFY(device);
    QSignalSpy answers(device.get(), &DevicePeer::answerReceived);
    QSignalSpy unclaimed(observer.get(), &LoxiXmppClientBase::sigLoxiCommand);
    const QString to = observer->ownBareJid() + "/qel-test";

    testsupport::LogCapture log;
    // host_info is claimed by the receiver, which answers with the same host info the observer
    // builds.
    device->sendCommand(to, QStringLiteral("host_info"), QStringLiteral("{}"));
    QVERIFY(answers.wait(20000));
    QCOMPARE(QJsonDocument::fromJson(answers.first().first().value<LoxiCommandIq>().body().toUtf8()).object(),
             observer->buildHostInfo());
    // Once by the observer, once by the receiver that takes it.
    QCOMPARE(log.count(QtDebugMsg, "LoxiCommand received: host_info"), 2);

    // No handler claims loxi_status, so it is passed on unchanged, keeping its id and Set type,
    // exactly once.
    const QString id =
        device->sendCommand(to, QStringLiteral("loxi_status"), QStringLiteral(R"({"a":1})"), QXmppIq::Set);
    QVERIFY(unclaimed.wait(20000));
    const auto command = unclaimed.first().first().value<LoxiCommandIq>();
    QCOMPARE(command.id(), id);
    QCOMPARE(int(command.type()), int(QXmppIq::Set));
    QCOMPARE(command.command(), QStringLiteral("loxi_status"));
    QCOMPARE(unclaimed.count(), 1);
}

KESTRANE_TEST_MAIN(TestLoxiXmppClientObserver)
#include "tst_loxixmppclientobserver.moc"
