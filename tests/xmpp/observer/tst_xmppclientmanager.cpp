/*
 * Exercises XmppClientManager against one shared test XMPP server. The manager groups watched
 * devices into per-company observers, keyed by the text after the last dot in a JID's user part,
 * and logs each observer in with a template account. It emits a single connection-state report
 * once every login has settled, and routes checks, pings and commands to the observer for the
 * target's company. templateFor registers the "user.key" accounts a test needs on m_server, which
 * initTestCase creates before any test runs. RoutedManager and RoutedObserver send chosen
 * companies to other ports, and SilentServer keeps a login in the connecting state.
 */
#include "tests/support/devicepeer.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmain.h"
#include "tests/support/xmppserver.h"
#include "tests/xmpp/client/controllerpoint.h"
#include "xmpp/client/loxixmpprostermanager.h"
#include "xmpp/observer/loxixmppclientobserver.h"
#include "xmpp/observer/xmppclientmanager.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QXmppClient.h>
#include <QXmppConfiguration.h>
#include <QXmppRosterManager.h>

#include <memory>

using namespace std::chrono_literals;
using testsupport::DevicePeer;
using testsupport::XmppServer;
using Manager = XmppClientManager;

namespace {

// Logs in where a test points each company; a company with no entry goes to
// the template's server.
class RoutedObserver final : public LoxiXmppClientObserver
{
public:
    // Maps company key to the port that company's login should use instead of the template's.
    explicit RoutedObserver(QHash<QString, quint16> ports) : m_ports(std::move(ports)) {}

protected:
    // Starts from the base configuration and changes only the port, so host, domain and
    // credentials still come from the account; companies missing from m_ports are left untouched.
    QXmppConfiguration makeConfiguration(const LoxiXmppClientAccount& account) override
    {
        QXmppConfiguration configuration = LoxiXmppClientObserver::makeConfiguration(account);
        if (m_ports.contains(account.company))
            configuration.setPort(m_ports.value(account.company));
        return configuration;
    }

private:
    QHash<QString, quint16> m_ports;
};

// Hands each new observer its own copy of ports, so ports must be filled before doObservering, and
// later edits do not reach observers already made.
class RoutedManager final : public XmppClientManager
{
public:
    QHash<QString, quint16> ports;

protected:
    LoxiXmppClientObserver* newObserver() override { return new RoutedObserver(ports); }
};

// Accepts connections and never says a word: a login that stays "connecting".
class SilentServer final : public QTcpServer
{
public:
    // Listens on any free localhost port; tests read it back with serverPort().
    SilentServer()
    {
        listen(QHostAddress::LocalHost);
        connect(this, &QTcpServer::newConnection, this, [this] {
            // Drains every pending connection on each signal and keeps the sockets open in held,
            // so the client waits for a stream that never comes until a test aborts the socket.
            while (QTcpSocket* socket = nextPendingConnection())
                held.append(socket);
        });
    }
    QList<QTcpSocket*> held;
};

// Wraps a plain list in the shared-pointer type the manager's observing calls take.
Manager::ClientsListPtr devices(const QList<Manager::DeviceAddress>& list)
{
    return Manager::ClientsListPtr::create(list);
}

// Builds a company list from bare keys, pairing each with an empty second field.
Manager::SubdomainsListPtr companies(const QStringList& keys)
{
    auto list = Manager::SubdomainsListPtr::create();
    for (const QString& key : keys)
        list->append({key, QString()});
    return list;
}

// Builds a bare JID on the test server's domain, e.g. "d1.acme" becomes "d1.acme@" plus that
// domain.
QString jid(const QString& node)
{
    return node + "@" + XmppServer::domain();
}

// The account's roster as the server keeps it: fetched by a second login of
// the same account.
QStringList serverRoster(const LoxiXmppClientPointInfo& point, quint16 port)
{
    QXmppClient client;
    QXmppConfiguration configuration;
    configuration.setHost(XmppServer::host());
    configuration.setPort(port);
    configuration.setDomain(XmppServer::domain());
    // Same "user.company" account name that templateFor registers, so this logs in as the
    // observer's own account.
    configuration.setUser(point.user + "." + point.company);
    configuration.setPassword(point.password);
    // A distinct resource lets this session run beside the observer's without taking over its
    // resource.
    configuration.setResource(QStringLiteral("roster-check"));
    configuration.setStreamSecurityMode(QXmppConfiguration::TLSRequired);
    configuration.setAutoReconnectionEnabled(false);
    auto* roster = client.findExtension<QXmppRosterManager>();
    QSignalSpy received(roster, &QXmppRosterManager::rosterReceived);
    client.connectToServer(configuration, QXmppPresence(QXmppPresence::Unavailable));
    // On timeout the marker list makes the later QCOMPARE fail with a readable value, not a hang.
    if (!received.wait(20000))
        return {QStringLiteral("<no roster>")};
    QStringList jids = roster->getRosterBareJids();
    // Sorted so it compares equal to the test's sorted list regardless of the server's order.
    jids.sort();
    client.disconnectFromServer();
    return jids;
}

} // namespace

class TestXmppClientManager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void companyKeys_data();
    void companyKeys();
    void emptyCompanyObservesNothing();
    void watchedLists();
    void reloadShrinksTheWatchedList_data();
    void reloadShrinksTheWatchedList();
    void routing();
    void twoCompaniesConnectAndReport();
    void settledOnceWhicheverFailsFirst();
    void stillConnectingHoldsTheReport();
    void stopFromAnErrorSlot();

private:
    // A controller template whose company accounts exist for the given keys;
    // a key in wrongPassword gets an account with another password.
    LoxiXmppClientPointInfo templateFor(const QStringList& keys, const QStringList& wrongPassword = {});

    std::unique_ptr<XmppServer> m_server;
};

void TestXmppClientManager::initTestCase()
{
    // QSignalSpy needs this metatype registered to record signals whose arguments include
    // QXmppClient::Error.
    qRegisterMetaType<QXmppClient::Error>();
    // One server for the whole case; tests keep apart by registering their own accounts and unique
    // device names.
    m_server = std::make_unique<XmppServer>();
}

void TestXmppClientManager::cleanupTestCase()
{
    m_server.reset();
}

LoxiXmppClientPointInfo TestXmppClientManager::templateFor(const QStringList& keys,
                                                           const QStringList& wrongPassword)
{
    // Each key gets the account "user.key"; a key listed in wrongPassword is registered with
    // "other", so its login fails authentication.
    LoxiXmppClientPointInfo point = controllerPoint(*m_server);
    for (const QString& key : keys) {
        m_server->registerAccount(point.user + "." + key,
                                  wrongPassword.contains(key) ? QStringLiteral("other") : point.password);
    }
    return point;
}

void TestXmppClientManager::companyKeys_data()
{
    QTest::addColumn<QString>("jid");
    QTest::addColumn<QString>("key");
    // The key is what follows the last dot of the user part; a trailing dot or a missing user part
    // gives an empty key.
    QTest::addRow("device") << "dev.acme@d/windows"
                            << "acme";
    QTest::addRow("dots in the token") << "a.b.acme@d"
                                       << "acme";
    QTest::addRow("no dot") << "acme@d"
                            << "acme";
    QTest::addRow("trailing dot") << "dev.@d"
                                  << "";
    QTest::addRow("no user") << "d/windows"
                             << "";
    QTest::addRow("empty") << ""
                           << "";
}

void TestXmppClientManager::companyKeys()
{
    QFETCH(QString, jid);
    // QTEST compares the result with the "key" column of the current row.
    QTEST(Manager::companyKeyOfJid(jid), "key");
}

void TestXmppClientManager::emptyCompanyObservesNothing()
{
    // The last argument, the logged-in company, is empty here: neither the first fill nor a later
    // list change creates any observer, even with a listed company and a matching device.
    Manager manager;
    LoxiXmppClientPointInfo point;
    point.domain = XmppServer::domain();
    manager.doObservering(devices({{"t1", jid("d1.acme"), false}}), companies({"acme"}), point, {});
    QVERIFY(manager.observerKeys().isEmpty());
    manager.changeObservingList(devices({{"t1", jid("d1.acme"), false}}));
    QVERIFY(manager.observerKeys().isEmpty());
}

void TestXmppClientManager::watchedLists()
{
    // Client type 0: observers are made but never connect.
    LoxiXmppClientPointInfo point;
    point.user = QStringLiteral("tech");
    point.domain = XmppServer::domain();
    Manager manager;
    testsupport::LogCapture log;
    manager.doObservering(devices({{"t1", jid("d1.b") + "/windows", false},
                                   {"t2", jid("d2.a"), true},
                                   {"t3", "d3.a@elsewhere.test", false},
                                   {"t4", "nodomain", false}}),
                          companies({"c"}), point, {"a", QString()});
    // Keys come out sorted: "a" from the logged-in company and t2, "b" from t1, "c" only from the
    // company list. t3 is on another domain and only logs a warning; t4 has no domain, and neither
    // adds a key.
    QCOMPARE(manager.observerKeys(), (QStringList{"a", "b", "c"}));
    LoxiXmppClientObserver* a = manager.findObserver("a");
    LoxiXmppClientObserver* b = manager.findObserver("b");
    QCOMPARE(a->point().company, QStringLiteral("a"));
    // The observer's host is derived as "xmpp." followed by the point's domain.
    QCOMPARE(a->point().host, "xmpp." + XmppServer::domain());
    // A first fill observes a device marked removed like any other.
    QCOMPARE(a->observableState(jid("d2.a")), 0);
    QCOMPARE(b->observableState(jid("d1.b")), 0);
    QCOMPARE(log.count(QtWarningMsg, "Unexpected jid domain: elsewhere.test need: " + XmppServer::domain()),
             1);

    // t1 moves from b to a; an unknown removed device changes nothing.
    manager.changeObservingList(devices({{"t1", jid("d1.a"), false}, {"t9", jid("d9.a"), true}}));
    QCOMPARE(a->observableState(jid("d1.a")), 0);
    // -1 means the observer no longer watches that JID; 0 means it does.
    QCOMPARE(b->observableState(jid("d1.b")), -1);
    // A removal flag on a device never watched adds nothing to the watched list.
    QCOMPARE(a->observableState(jid("d9.a")), -1);

    // Removed, then back again.
    manager.changeObservingList(devices({{"t1", jid("d1.a"), true}}));
    QCOMPARE(a->observableState(jid("d1.a")), -1);
    manager.changeObservingList(devices({{"t1", jid("d1.a"), false}}));
    QCOMPARE(a->observableState(jid("d1.a")), 0);

    // Removed while it moves: gone from both.
    manager.changeObservingList(devices({{"t1", jid("d1.b"), true}}));
    QCOMPARE(a->observableState(jid("d1.a")), -1);
    QCOMPARE(b->observableState(jid("d1.b")), -1);

    // The same company keeps its observers; stopping and starting again makes new ones.
    const QPointer<LoxiXmppClientObserver> old(a);
    manager.doObservering(devices({}), companies({}), point, {"a", QString()});
    // With an empty device list, the same logged-in company still keeps the existing observer
    // object.
    QCOMPARE(manager.findObserver("a"), a);
    manager.stopObservering();
    QVERIFY(manager.observerKeys().isEmpty());
    manager.doObservering(devices({{"t2", jid("d2.a"), false}}), companies({}), point, {"a", QString()});
    // Waits through the event loop until the old observer is destroyed; the new "a" is a different
    // object serving d2.a.
    QTRY_VERIFY(!old);
    QCOMPARE(manager.findObserver("a")->observableState(jid("d2.a")), 0);

    // Another logged-in company starts over.
    manager.doObservering(devices({}), companies({"z"}), point, {"z", QString()});
    // Switching the logged-in company to "z" drops "a"; the key list holds only "z".
    QCOMPARE(manager.observerKeys(), QStringList{"z"});
}

void TestXmppClientManager::reloadShrinksTheWatchedList_data()
{
    QTest::addColumn<int>("kept");
    QTest::addColumn<bool>("beforeRoster");
    QTest::addRow("to a few, roster in") << 3 << false;
    QTest::addRow("to none, roster in") << 0 << false;
    QTest::addRow("to a few before the roster arrives") << 3 << true;
}

// A reload to a shorter list unwatches what left it: out of the server's
// roster (so the next login does not bring it back), out of the watched list
// and the presence table.
void TestXmppClientManager::reloadShrinksTheWatchedList()
{
    QFETCH(int, kept);
    QFETCH(bool, beforeRoster);
    // 24 devices are watched at first; kept says how many of the first ones survive the reload.
    constexpr int listed = 24;
    const LoxiXmppClientPointInfo point = templateFor({"acme"});
    QStringList nodes;
    QList<Manager::DeviceAddress> all;
    for (int i = 0; i < listed; ++i) {
        // uniqueName keeps data rows from reusing device accounts on the shared server.
        nodes.append(m_server->uniqueName(QStringLiteral("dev")) + ".acme");
        all.append({QStringLiteral("t%1").arg(i), jid(nodes.last()), false});
    }
    m_server->registerAccounts(nodes, QStringLiteral("device-secret"));
    QStringList keptJids;
    for (int i = 0; i < kept; ++i)
        keptJids.append(all[i].bareJid);
    keptJids.sort();

    Manager manager;
    manager.doObservering(devices(all), companies({}), point, {"acme", QString()});
    LoxiXmppClientObserver* observer = manager.findObserver("acme");
    // Waits until all 24 devices are in the observer's roster on the server before shrinking.
    QTRY_COMPARE_WITH_TIMEOUT(observer->rosterManager()->getRosterBareJids().size(), listed, 20000);
    if (beforeRoster) {
        // A later login with the whole list, reloaded before its roster is in.
        manager.stopObservering();
        manager.doObservering(devices(all), companies({}), point, {"acme", QString()});
        observer = manager.findObserver("acme");
        QVERIFY(!observer->rosterManager()->isRosterReceived());
    }
    QCOMPARE(observer->observableCount(), listed);

    // The reload keeps the first kept devices and reuses the same observer for "acme".
    manager.doObservering(devices(all.mid(0, kept)), companies({}), point, {"acme", QString()});
    QCOMPARE(manager.findObserver("acme"), observer);
    QCOMPARE(manager.watchedDeviceCount(), kept);
    QCOMPARE(observer->observableCount(), kept);
    // Before the roster arrives, removals queue up (24 - 3 = 21 pending); with the roster in, they
    // are sent at once and nothing stays pending.
    QCOMPARE(observer->pendingRosterRemovals(), beforeRoster ? listed - kept : 0);
    for (int i = kept; i < listed; ++i)
        QCOMPARE(observer->observableState(all[i].bareJid), -1);

    // The queued removals are sent once the roster arrives, leaving exactly kept entries and
    // nothing pending.
    QTRY_COMPARE_WITH_TIMEOUT(observer->rosterManager()->getRosterBareJids().size(), kept, 20000);
    QCOMPARE(observer->pendingRosterRemovals(), 0);
    // A second login checks what the server stores, not just the observer's local roster.
    QCOMPARE(serverRoster(point, m_server->port()), keptJids);
    // No presence entries remain for the devices that were dropped.
    QVERIFY(observer->getPresencesInfo()->size() <= kept);
}

void TestXmppClientManager::routing()
{
    const LoxiXmppClientPointInfo point = templateFor({"acme"});
    Manager manager;
    QSignalSpy states(&manager, &Manager::xmppConnectionStates);
    // A real device session logged in as "dev.acme", so the acme observer has something to see.
    auto device = std::make_unique<DevicePeer>(*m_server, QStringLiteral("dev"), QStringLiteral("acme"));
    QVERIFY(device->connectAndWait());
    QSignalSpy presences(&manager, &Manager::devicePresencesInfoChanged);
    // Set before doObservering; the observer it creates carries this value.
    manager.setMorvaUser(QStringLiteral("tech@example.com"));
    manager.doObservering(devices({{"t1", device->bareJid(), false}}), companies({}), point,
                          {"acme", QString()});
    // The first report arrives once the single acme login has settled.
    QVERIFY(states.wait(20000));
    // The device's presence comes once the roster is in and the device approved; a
    // record with no client type may come before it, while the subscription settles.
    const auto lastClientTypes = [&presences] {
        // clientTypes of the latest presence record, or -1 if none has come yet.
        return presences.isEmpty() ? -1 : presences.last().at(1).value<LoxiDevicePresencesInfo>().clientTypes;
    };
    QTRY_COMPARE_WITH_TIMEOUT(lastClientTypes(), 1, 20000);
    QCOMPARE(manager.findObserver("acme")->morvaUser(), QStringLiteral("tech@example.com"));

    auto out = QelPresenceInfoListPtr::create();
    // With an output list, the call also fills in presence info for the listed devices, here the
    // one device.
    manager.changeObservingList(devices({{"t1", device->bareJid(), false}}), out);
    QCOMPARE(out->size(), 1);
    QCOMPARE(out->first().bareJid, device->bareJid());
    QCOMPARE(manager.getPresencesInfo()->size(), 1);

    QSignalSpy checks(&manager, &Manager::checkPointResult);
    QSignalSpy pings(&manager, &Manager::pingPointResult);
    // Both requests go to the device's full JID and are routed to the acme observer by company
    // key.
    manager.checkPoint(device->fullJid(), 20000ms);
    manager.pingPoint(device->fullJid(), 20000ms);
    QVERIFY(checks.wait(20000));
    QTRY_COMPARE_WITH_TIMEOUT(pings.count(), 1, 20000);
    // 0 is the check result for a device that answered.
    QCOMPARE(int(checks.first().at(1).value<LoxiCheckResult>()), 0);

    QSignalSpy responses(&manager, &Manager::sigLoxiCommandResponse);
    LoxiCommandIq command;
    command.setTo(device->fullJid());
    command.setCommand(QStringLiteral("start_loxi"));
    command.setBody(QStringLiteral("{}"));
    manager.sendLoxiCommand(command, 20000ms);
    QVERIFY(responses.wait(20000));
    // The response is matched to the request by IQ id.
    QCOMPARE(responses.first().first().value<LoxiCommandIq>().id(), command.id());

    // A company without an observer: dropped, with a line in the log.
    testsupport::LogCapture log;
    // "globex" has no observer. The command below still targets the device and is routed normally;
    // "plain" has no dot, so its key is "plain", which has no observer either. That makes two
    // warnings.
    manager.checkPoint(jid("dev.globex") + "/windows", 100ms);
    manager.sendLoxiCommand(command, 100ms);
    command.setTo(jid("plain"));
    manager.sendLoxiCommand(command, 100ms);
    QCOMPARE(log.count(QtWarningMsg, "No observer for the company of "), 2);
    // The dropped check produces no result, even after a wait.
    QVERIFY(!checks.wait(300));
    QCOMPARE(checks.count(), 1);
}

void TestXmppClientManager::twoCompaniesConnectAndReport()
{
    const LoxiXmppClientPointInfo point = templateFor({"a", "b"});
    Manager manager;
    QSignalSpy states(&manager, &Manager::xmppConnectionStates);
    QSignalSpy connected(&manager, &Manager::xmppConnected);
    // t1 creates "b", while t2 and the company list both give "a"; each login starts in state 1 at
    // once.
    manager.doObservering(devices({{"t1", jid("d1.b"), false}, {"t2", jid("d2.a"), false}}), companies({"a"}),
                          point, {"a", QString()});
    QCOMPARE(manager.observerKeys(), (QStringList{"a", "b"}));
    QCOMPARE(manager.findObserver("a")->currentConnectionState().state, 1);
    QCOMPARE(manager.findObserver("b")->currentConnectionState().state, 1);
    // One report after both logins settle, ordered by key, with both in state 2.
    QVERIFY(states.wait(20000));
    QCOMPARE(connected.count(), 2);
    const auto list = states.first().first().value<QList<LoxiXmppClientBase::ConnectionState>>();
    QCOMPARE(list.size(), 2);
    QCOMPARE(list.at(0).point.company, QStringLiteral("a"));
    QCOMPARE(list.at(1).point.company, QStringLiteral("b"));
    QCOMPARE(list.at(0).state, 2);
    QCOMPARE(list.at(1).state, 2);
}

void TestXmppClientManager::settledOnceWhicheverFailsFirst()
{
    // Account "b" is registered with another password, so its login fails while "a" succeeds.
    const LoxiXmppClientPointInfo point = templateFor({"a", "b"}, {"b"});
    Manager manager;
    QSignalSpy states(&manager, &Manager::xmppConnectionStates);
    QSignalSpy errors(&manager, &Manager::xmppError);
    QSignalSpy disconnected(&manager, &Manager::xmppDisconnected);
    manager.doObservering(devices({}), companies({"a", "b"}), point, {"a", QString()});
    // The single report follows "b"'s error, with "a" in state 2 and "b" in state 0.
    QVERIFY(states.wait(20000));
    // The failed login's closing disconnect follows its error: no second report.
    QTRY_VERIFY_WITH_TIMEOUT(!disconnected.isEmpty(), 20000);
    // Extra time in which a second report would show up if the disconnect triggered one.
    QTest::qWait(200);
    QCOMPARE(states.count(), 1);
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.first().at(1).value<LoxiXmppClientPointInfo>().company, QStringLiteral("b"));
    const auto list = states.first().first().value<QList<LoxiXmppClientBase::ConnectionState>>();
    QCOMPARE(list.size(), 2);
    QCOMPARE(list.at(0).state, 2);
    QCOMPARE(list.at(1).state, 0);
    QCOMPARE(list.at(1).error, int(QXmppClient::XmppStreamError));
    // The error stays after the disconnect.
    QCOMPARE(manager.findObserver("b")->currentConnectionState().error, int(QXmppClient::XmppStreamError));
}

void TestXmppClientManager::stillConnectingHoldsTheReport()
{
    // "a" logs in, "b" fails on its password, and "c" is routed to the silent server, where it
    // stays connecting.
    const LoxiXmppClientPointInfo point = templateFor({"a", "b", "c"}, {"b"});
    SilentServer silent;
    RoutedManager manager;
    manager.ports.insert(QStringLiteral("c"), silent.serverPort());
    QSignalSpy states(&manager, &Manager::xmppConnectionStates);
    QSignalSpy connected(&manager, &Manager::xmppConnected);
    QSignalSpy errors(&manager, &Manager::xmppError);
    // Companies are given out of order; the report still lists them in key order.
    manager.doObservering(devices({}), companies({"c", "b", "a"}), point, {"a", QString()});
    // Waits until "a" has connected, "b" has failed and "c"'s socket has been accepted.
    QTRY_VERIFY_WITH_TIMEOUT(connected.count() == 1 && errors.count() == 1 && silent.held.size() == 1, 20000);
    QTest::qWait(200);
    // Nothing is reported while "c" is still in state 1.
    QCOMPARE(states.count(), 0);
    QCOMPARE(manager.findObserver("c")->currentConnectionState().state, 1);

    // The third settles (here: its server hangs up): one list of three, in key order.
    silent.held.first()->abort();
    QVERIFY(states.wait(20000));
    const auto list = states.first().first().value<QList<LoxiXmppClientBase::ConnectionState>>();
    QCOMPARE(list.size(), 3);
    QCOMPARE(list.at(0).point.company, QStringLiteral("a"));
    QCOMPARE(list.at(0).state, 2);
    QCOMPARE(list.at(1).error, int(QXmppClient::XmppStreamError));
    QCOMPARE(list.at(2).point.company, QStringLiteral("c"));
    QCOMPARE(list.at(2).state, 0);
    // Any nonzero error is accepted here; a hang-up is not tied to one error code.
    QVERIFY(list.at(2).error != 0);
}

void TestXmppClientManager::stopFromAnErrorSlot()
{
    const LoxiXmppClientPointInfo point = templateFor({"a", "b"}, {"b"});
    Manager manager;
    QPointer<LoxiXmppClientObserver> a;
    QPointer<LoxiXmppClientObserver> b;
    QSignalSpy states(&manager, &Manager::xmppConnectionStates);
    // Stops observing from inside the manager's own xmppError emission.
    connect(&manager, &Manager::xmppError, this, [&manager] { manager.stopObservering(); });
    manager.doObservering(devices({}), companies({"a", "b"}), point, {"a", QString()});
    a = manager.findObserver("a");
    b = manager.findObserver("b");
    // Both observers are destroyed, the failing one included, even though the stop ran inside its
    // error signal.
    QTRY_VERIFY_WITH_TIMEOUT(!a && !b, 20000);
    QVERIFY(manager.observerKeys().isEmpty());
    // Stopping before every login settled means no report is ever emitted.
    QCOMPARE(states.count(), 0);
}

KESTRANE_TEST_MAIN(TestXmppClientManager)
#include "tst_xmppclientmanager.moc"
