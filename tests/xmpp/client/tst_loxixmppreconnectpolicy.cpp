/*
 * Runs LoxiXmppClientBase against one local XmppServer that the tests can kill, restart, freeze
 * and thaw, and checks when the client's LoxiXmppReconnectPolicy schedules reconnects and with
 * what delay. Watched ties a client to spies on its connected and error signals and on the
 * policy's reconnectScheduled signal. Tests call reconnectNow rather than waiting out real delays.
 * The shown delays are five each of 10, 20 and 40 s and then 60 s for socket errors, 60 s after a
 * conflict, and 1 s after a keep-alive error. The server is created once in initTestCase and
 * shared, so tests that kill or freeze it start or thaw it again.
 */
#include "controllerpoint.h"
#include "tests/support/freeport.h"
#include "tests/support/testmain.h"
#include "tests/support/xmppserver.h"
#include "xmpp/client/loxixmppclientbase.h"
#include "xmpp/client/loxixmppreconnectpolicy.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;
using testsupport::XmppServer;

namespace {

// Pings the server every two seconds and gives up after one, so that a frozen
// server shows within seconds. The time-out must be shorter than the interval:
// every ping restarts the library's time-out timer.
class FastKeepAliveClient final : public LoxiXmppClientBase
{
protected:
    // The base configuration is built first, so only the two keep-alive values differ from a
    // normal client.
    QXmppConfiguration makeConfiguration(const LoxiXmppClientAccount& account) override
    {
        QXmppConfiguration configuration = LoxiXmppClientBase::makeConfiguration(account);
        configuration.setKeepAliveInterval(2);
        configuration.setKeepAliveTimeout(1);
        return configuration;
    }
};

// A client with its policy and what they report.
struct Watched
{
    // scheduled is built from the member policy. This works only because policy is declared before
    // the spies, since members are initialised in declaration order.
    explicit Watched(LoxiXmppClientBase& watchedClient)
        : client(watchedClient), policy(watchedClient.reconnectPolicy()),
          connected(&watchedClient, &LoxiXmppClientBase::xmppConnected),
          errors(&watchedClient, &LoxiXmppClientBase::xmppError),
          scheduled(policy, &LoxiXmppReconnectPolicy::reconnectScheduled)
    {}

    // This is a reference, so each test declares its Watched after the client and it is destroyed
    // first.
    LoxiXmppClientBase& client;
    LoxiXmppReconnectPolicy* policy;
    QSignalSpy connected;
    QSignalSpy errors;
    QSignalSpy scheduled;
};

// Returns the first argument of each reconnectScheduled emission, read as an int in milliseconds,
// in emission order.
QList<int> delays(const QSignalSpy& scheduled)
{
    QList<int> result;
    for (const QList<QVariant>& arguments : scheduled)
        result << arguments.first().toInt();
    return result;
}

} // namespace

class TestLoxiXmppReconnectPolicy : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void socketErrorDelaysGrow();
    void serverKilledAndRestarted();
    void conflictWaitsLongest();
    void frozenServerGivesKeepAliveError();
    void noReconnectWhileConnecting();
    void connectAndDisconnectCancel();
    void disabledPolicyOnlyReports();

private:
    // A valid login at a port where nothing listens: every attempt is a socket error.
    LoxiXmppClientPointInfo closedPortPoint()
    {
        LoxiXmppClientPointInfo point = controllerPoint(*m_server);
        point.port = testsupport::freeTcpPort();
        return point;
    }

    std::unique_ptr<XmppServer> m_server;
};

// Registering QXmppClient::Error lets the spies record the xmppError argument and lets
// value<QXmppClient::Error>() read it back.
void TestLoxiXmppReconnectPolicy::initTestCase()
{
    qRegisterMetaType<QXmppClient::Error>();
    m_server = std::make_unique<XmppServer>();
}

void TestLoxiXmppReconnectPolicy::cleanupTestCase()
{
    m_server.reset();
}

// The first schedule comes from the initial connect's error. Each reconnectNow then fails at the
// closed port and schedules again, so 17 delays and 17 errors build up.
void TestLoxiXmppReconnectPolicy::socketErrorDelaysGrow()
{
    LoxiXmppClientBase client;
    Watched w(client);
    const LoxiXmppClientPointInfo point = closedPortPoint();

    client.connectToPoint(point);
    QVERIFY(w.scheduled.wait(10000));
    for (int attempt = 1; attempt <= 16; ++attempt) {
        // scheduledDelay must match the delay just emitted. attempts counts reconnectNow calls
        // since the last success.
        QCOMPARE(w.policy->scheduledDelay().count(), w.scheduled.last().first().toInt());
        w.policy->reconnectNow();
        QCOMPARE(w.policy->attempts(), attempt);
        QVERIFY(w.scheduled.wait(10000));
    }

    // Worked count: 3 steps × 5 attempts = 15 delays, plus 2 more at the 60000 cap, makes the 17
    // recorded.
    QList<int> expected;
    for (const int delay : {10000, 20000, 40000})
        expected << delay << delay << delay << delay << delay;
    expected << 60000 << 60000;
    QCOMPARE(delays(w.scheduled), expected);
    // One error per attempt: nothing reconnects behind the policy's back.
    QCOMPARE(w.errors.count(), 17);
}

void TestLoxiXmppReconnectPolicy::serverKilledAndRestarted()
{
    LoxiXmppClientBase client;
    Watched w(client);
    client.connectToPoint(controllerPoint(*m_server));
    QVERIFY(w.connected.wait(20000));

    m_server->kill();
    QVERIFY(w.scheduled.wait(10000));
    QCOMPARE(w.errors.first().first().value<QXmppClient::Error>(), QXmppClient::SocketError);
    // The state numbers are checked as the client reports them: 0 after the error here, 2 once
    // connected below.
    QCOMPARE(client.currentConnectionState().state, 0);
    QCOMPARE(client.currentConnectionState().error, int(QXmppClient::SocketError));

    // While the server is away every attempt fails; the first five wait 10 s.
    for (int attempt = 1; attempt <= 5; ++attempt) {
        QCOMPARE(w.policy->scheduledDelay(), 10000ms);
        w.policy->reconnectNow();
        QVERIFY(w.scheduled.wait(10000));
    }
    // The sixth failure moves to the next step of 20 s.
    QCOMPARE(w.policy->scheduledDelay(), 20000ms);

    m_server->start();
    w.policy->reconnectNow();
    QVERIFY(w.connected.wait(20000));
    QCOMPARE(client.currentConnectionState().state, 2);
    // A successful connect resets both attempts and scheduledDelay to 0. The counts are 2 connects
    // (initial and restart), and 6 errors and 6 schedules (the kill plus five failed attempts).
    QCOMPARE(w.policy->attempts(), 0);
    QCOMPARE(w.policy->scheduledDelay(), 0ms);
    QCOMPARE(w.connected.count(), 2);
    QCOMPARE(w.errors.count(), 6);
    QCOMPARE(w.scheduled.count(), 6);
}

// A second login with the same point knocks the first client off with XmppStreamError. The policy
// records a conflict and waits 60 s, longer than the first socket-error step.
void TestLoxiXmppReconnectPolicy::conflictWaitsLongest()
{
    const LoxiXmppClientPointInfo point = controllerPoint(*m_server);
    LoxiXmppClientBase client;
    Watched w(client);
    client.connectToPoint(point);
    QVERIFY(w.connected.wait(20000));

    // A second login with the same resource takes the session over.
    LoxiXmppClientBase intruder;
    QSignalSpy intruderConnected(&intruder, &LoxiXmppClientBase::xmppConnected);
    intruder.connectToPoint(point);
    QVERIFY(intruderConnected.wait(20000));
    QTRY_VERIFY_WITH_TIMEOUT(!w.errors.isEmpty(), 20000);
    QCOMPARE(w.errors.first().first().value<QXmppClient::Error>(), QXmppClient::XmppStreamError);
    QVERIFY(w.policy->receivedConflict());
    QCOMPARE(w.policy->scheduledDelay(), 60000ms);

    // Often the server's closing of the socket follows the stream error as a
    // second error; that must not cut the wait short. A connection attempt to a
    // closed port gives that second error for sure.
    QTRY_COMPARE_WITH_TIMEOUT(client.client()->state(), QXmppClient::DisconnectedState, 20000);
    // connectToServer is called on the wrapped QXmppClient directly, so the policy only sees the
    // resulting SocketError. The delay stays 60 s and no second schedule is emitted.
    const int errorsBefore = w.errors.count();
    const int serverPort = client.client()->configuration().port();
    client.client()->configuration().setPort(testsupport::freeTcpPort());
    client.client()->connectToServer(client.client()->configuration());
    QTRY_COMPARE_WITH_TIMEOUT(w.errors.count(), errorsBefore + 1, 20000);
    QCOMPARE(w.errors.last().first().value<QXmppClient::Error>(), QXmppClient::SocketError);
    QCOMPARE(w.policy->scheduledDelay(), 60000ms);
    QCOMPARE(w.scheduled.count(), 1);
    // The server port is restored so that the reconnectNow below reaches the real server.
    client.client()->configuration().setPort(serverPort);

    // The intruder leaves first, and the successful reconnect then clears receivedConflict.
    intruder.disconnectClient();
    w.policy->reconnectNow();
    QVERIFY(w.connected.wait(20000));
    QVERIFY(!w.policy->receivedConflict());
    QCOMPARE(client.currentConnectionState().state, 2);
}

// Freezing makes the keep-alive ping go unanswered, which gives one KeepAliveError and a 1000 ms
// schedule. The server is thawed straight away, so the policy's own timer reconnects within that
// second.
void TestLoxiXmppReconnectPolicy::frozenServerGivesKeepAliveError()
{
    FastKeepAliveClient client;
    Watched w(client);
    client.connectToPoint(controllerPoint(*m_server));
    QVERIFY(w.connected.wait(20000));

    m_server->freeze();
    QVERIFY(w.scheduled.wait(20000));
    m_server->thaw();
    QCOMPARE(w.errors.count(), 1);
    QCOMPARE(w.errors.first().first().value<QXmppClient::Error>(), QXmppClient::KeepAliveError);
    QCOMPARE(w.scheduled.first().first().toInt(), 1000);
    QCOMPARE(client.currentConnectionState().error, int(QXmppClient::KeepAliveError));

    // The policy's own second: no early firing needed.
    QVERIFY(w.connected.wait(20000));
    QCOMPARE(client.currentConnectionState().state, 2);
    QCOMPARE(w.errors.count(), 1);
    QCOMPARE(w.scheduled.count(), 1);
}

// The first error comes from the closed port and schedules a reconnect. A manual connect to the
// frozen server then stays in ConnectingState, and reconnectNow must neither count an attempt nor
// disturb it.
void TestLoxiXmppReconnectPolicy::noReconnectWhileConnecting()
{
    LoxiXmppClientBase client;
    Watched w(client);
    const LoxiXmppClientPointInfo point = controllerPoint(*m_server);
    client.connectToPoint(closedPortPoint());
    QVERIFY(w.scheduled.wait(10000));

    // A connection that the server does not finish (it is frozen) is in
    // progress when the reconnect comes due.
    m_server->freeze();
    QXmppConfiguration configuration = client.client()->configuration();
    configuration.setPort(point.port);
    client.client()->connectToServer(configuration);
    QTRY_COMPARE_WITH_TIMEOUT(client.client()->state(), QXmppClient::ConnectingState, 10000);
    w.policy->reconnectNow();
    QCOMPARE(w.policy->attempts(), 0);
    QCOMPARE(client.client()->state(), QXmppClient::ConnectingState);

    m_server->thaw();
    // After the thaw, the pending manual connection completes, with no further errors or schedules
    // beyond the first.
    QVERIFY(w.connected.wait(20000));
    QCOMPARE(w.errors.count(), 1);
    QCOMPARE(w.scheduled.count(), 1);
}

// Both disconnectClient and a fresh connectToPoint cancel a pending reconnect, which shows as
// scheduledDelay 0.
void TestLoxiXmppReconnectPolicy::connectAndDisconnectCancel()
{
    LoxiXmppClientBase client;
    Watched w(client);
    const LoxiXmppClientPointInfo point = closedPortPoint();

    client.connectToPoint(point);
    QVERIFY(w.scheduled.wait(10000));
    QVERIFY(client.disconnectClient());
    QCOMPARE(w.policy->scheduledDelay(), 0ms);

    client.connectToPoint(point);
    QVERIFY(w.scheduled.wait(10000));
    client.connectToPoint(point);
    QCOMPARE(w.policy->scheduledDelay(), 0ms);
}

// When disabled, the policy still lets the error through but schedules nothing.
void TestLoxiXmppReconnectPolicy::disabledPolicyOnlyReports()
{
    LoxiXmppClientBase client;
    Watched w(client);
    w.policy->setEnabled(false);
    const LoxiXmppClientPointInfo point = closedPortPoint();
    client.connectToPoint(point);
    QVERIFY(w.errors.wait(10000));
    QCOMPARE(w.scheduled.count(), 0);
    QCOMPARE(w.policy->scheduledDelay(), 0ms);
}

KESTRANE_TEST_MAIN(TestLoxiXmppReconnectPolicy)
#include "tst_loxixmppreconnectpolicy.moc"
