// Objects deleted or stopped from a slot of one of their own signals, while the
// library is still inside the call that emitted it. The library is not built
// with the sanitizers: this program also runs under valgrind.
#include "tests/support/devicepeer.h"
#include "tests/support/testmain.h"
#include "tests/support/xmppserver.h"
#include "tests/xmpp/client/controllerpoint.h"
#include "xmpp/observer/loxixmppclientobserver.h"
#include "xmpp/observer/xmppclientmanager.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;
using testsupport::DevicePeer;
using testsupport::XmppServer;

namespace {

// Under valgrind on a loaded machine a TLS sign-in alone can take tens of seconds.
constexpr std::chrono::milliseconds WAIT = 60s;
// WAIT in milliseconds as an int, the form that QSignalSpy::wait and the QTRY macros take: 60000.
constexpr int WAIT_MS = int(WAIT.count());

} // namespace

// Each test starts the shared server, signs a client in, and connects a slot that deletes or stops
// the object that owns the signal. It then triggers that signal. A row passes when a QPointer
// shows the object gone within WAIT, and a further 100 ms of event processing runs without a
// crash.
class TestXmppTeardown : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void deletedInsideOwnSignal_data();
    void deletedInsideOwnSignal();
    void managerStoppedInsideObserverSignal_data();
    void managerStoppedInsideObserverSignal();

private:
    // Created once in initTestCase and destroyed in cleanupTestCase. Each test calls start() again
    // because several rows kill it.
    std::unique_ptr<XmppServer> m_server;
};

void TestXmppTeardown::initTestCase()
{
    // QSignalSpy can only record argument types known to the meta-type system, and xmppError
    // carries a QXmppClient::Error.
    qRegisterMetaType<QXmppClient::Error>();
    m_server = std::make_unique<XmppServer>();
}

void TestXmppTeardown::cleanupTestCase()
{
    m_server.reset();
}

void TestXmppTeardown::deletedInsideOwnSignal_data()
{
    QTest::addColumn<QString>("signal");
    QTest::addRow("disconnected, server killed") << "xmppDisconnected";
    QTest::addRow("error, server killed") << "xmppError";
    QTest::addRow("offline record, server killed") << "devicePresencesInfoChanged";
    QTest::addRow("command answer") << "sigLoxiCommandResponse";
    QTest::addRow("check verdict") << "checkPointResult";
    QTest::addRow("sonar ping") << "sonarPingReceived";
}

// The order matters: sign in and wait for the roster, connect the device, then watch it until its
// presence record shows clientTypes == 1. Only after that is deleteIt connected and the chosen
// signal provoked, so deletion cannot happen during setup.
void TestXmppTeardown::deletedInsideOwnSignal()
{
    QFETCH(QString, signal);
    m_server->start();
    auto* observer = new LoxiXmppClientObserver;
    // Once deleteIt has run, the raw pointer dangles. Only this QPointer, which clears on
    // destruction, may be read afterwards.
    QPointer<LoxiXmppClientObserver> alive(observer);
    QSignalSpy roster(observer, &LoxiXmppClientBase::rosterReceived);
    observer->connectToPoint(controllerPoint(*m_server));
    QVERIFY(roster.wait(WAIT_MS));
    DevicePeer device(*m_server, QStringLiteral("dev"), QStringLiteral("acme"));
    QVERIFY(device.connectAndWait(WAIT_MS));
    QSignalSpy presences(observer, &LoxiXmppClientObserver::devicePresencesInfoChanged);
    observer->addItemsToObservable({device.bareJid()});
    // A presence with clientTypes == 1 means the observer holds a live record for the device. Only
    // then can killing the server change that record, as the "offline record" row needs.
    QTRY_VERIFY_WITH_TIMEOUT(!presences.isEmpty() &&
                                 presences.last().at(1).value<LoxiDevicePresencesInfo>().clientTypes == 1,
                             WAIT_MS);

    // Connected with this as context on the same thread, the lambda runs directly inside the emit.
    // The observer is therefore deleted while the library is still in the call that emitted the
    // signal.
    const auto deleteIt = [observer] {
        delete observer;
    };
    if (signal == "xmppDisconnected") {
        connect(observer, &LoxiXmppClientBase::xmppDisconnected, this, deleteIt);
        // Killing the server is what makes the observer emit the signal for this row.
        m_server->kill();
    } else if (signal == "xmppError") {
        connect(observer, &LoxiXmppClientBase::xmppError, this, deleteIt);
        m_server->kill();
    } else if (signal == "devicePresencesInfoChanged") {
        connect(observer, &LoxiXmppClientObserver::devicePresencesInfoChanged, this, deleteIt);
        m_server->kill();
    } else if (signal == "sigLoxiCommandResponse") {
        connect(observer, &LoxiXmppClientBase::sigLoxiCommandResponse, this, deleteIt);
        LoxiCommandIq command;
        command.setTo(device.fullJid());
        command.setCommand(QStringLiteral("host_info"));
        // Whatever the response signal carries, its first emission deletes the observer.
        observer->sendLoxiCommand(command, WAIT);
    } else if (signal == "checkPointResult") {
        connect(observer, &LoxiXmppClientObserver::checkPointResult, this, deleteIt);
        observer->checkPoint(device.fullJid(), WAIT);
    } else {
        connect(observer, &LoxiXmppClientObserver::sonarPingReceived, this, deleteIt);
        // The message goes to the observer's own bare JID with an added resource, so the device's
        // sonar ping arrives at the observer.
        device.sendLoxiMessage(observer->ownBareJid() + "/qel-test", QStringLiteral("sonar_ping"),
                               QStringLiteral("{}"));
    }
    // This only passes once deleteIt has run; a signal that never fires times out here.
    QTRY_VERIFY_WITH_TIMEOUT(!alive, WAIT_MS);
    // What the library still delivers after the deletion reaches no one.
    QTest::qWait(100);
}

void TestXmppTeardown::managerStoppedInsideObserverSignal_data()
{
    QTest::addColumn<bool>("wrongPassword");
    QTest::addRow("error of a failed login") << true;
    QTest::addRow("disconnect, server killed") << false;
}

// The observer belongs to the manager, and stopObservering runs in a slot on the manager's own
// xmppError or xmppDisconnected. With the wrong password the failed login alone triggers it.
// Otherwise the test waits for the first connection-state report and then kills the server.
void TestXmppTeardown::managerStoppedInsideObserverSignal()
{
    QFETCH(bool, wrongPassword);
    m_server->start();
    LoxiXmppClientPointInfo point = controllerPoint(*m_server);
    if (wrongPassword)
        point.password = QStringLiteral("not-the-password");
    XmppClientManager manager;
    QSignalSpy states(&manager, &XmppClientManager::xmppConnectionStates);
    // One company entry, with an empty second field, as the single subdomain to observe.
    auto companies = XmppClientManager::SubdomainsListPtr::create();
    companies->append({point.company, QString()});
    manager.doObservering(XmppClientManager::ClientsListPtr::create(), companies, point,
                          {point.company, QString()});
    QPointer<LoxiXmppClientObserver> observer(manager.findObserver(point.company));
    QVERIFY(observer);
    const auto stop = [&manager] {
        manager.stopObservering();
    };
    connect(&manager, &XmppClientManager::xmppError, this, stop);
    connect(&manager, &XmppClientManager::xmppDisconnected, this, stop);
    if (!wrongPassword) {
        QVERIFY(states.wait(WAIT_MS));
        m_server->kill();
    }
    QTRY_VERIFY_WITH_TIMEOUT(!observer, WAIT_MS);
    // No key is left behind for the stopped observer.
    QVERIFY(manager.observerKeys().isEmpty());
    QTest::qWait(100);
}

KESTRANE_TEST_MAIN(TestXmppTeardown)
#include "tst_xmppteardown.moc"
