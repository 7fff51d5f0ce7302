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
    QXmppConfiguration makeConfiguration(const LoxiXmppClientAccount& account) override
    {
        QXmppConfiguration configuration = LoxiXmppClientBase::makeConfiguration(account);
        configuration.setKeepAliveInterval(2);
        configuration.setKeepAliveTimeout(1);
        return configuration;
    }
};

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
    std::unique_ptr<XmppServer> m_server;
};

void TestLoxiXmppReconnectPolicy::initTestCase()
{
    qRegisterMetaType<QXmppClient::Error>();
    m_server = std::make_unique<XmppServer>();
}

void TestLoxiXmppReconnectPolicy::cleanupTestCase()
{
    m_server.reset();
}

void TestLoxiXmppReconnectPolicy::socketErrorDelaysGrow()
{
    LoxiXmppClientBase client;
    LoxiXmppReconnectPolicy* policy = client.reconnectPolicy();
    QSignalSpy scheduled(policy, &LoxiXmppReconnectPolicy::reconnectScheduled);
    QSignalSpy errors(&client, &LoxiXmppClientBase::xmppError);
    LoxiXmppClientPointInfo point = controllerPoint(*m_server);
    point.port = testsupport::freeTcpPort();

    client.connectToPoint(point);
    QVERIFY(scheduled.wait(10000));
    for (int attempt = 1; attempt <= 16; ++attempt) {
        QCOMPARE(policy->scheduledDelay().count(), scheduled.last().first().toInt());
        policy->reconnectNow();
        QCOMPARE(policy->attempts(), attempt);
        QVERIFY(scheduled.wait(10000));
    }

    QList<int> expected;
    for (const int delay : {10000, 20000, 40000})
        expected << delay << delay << delay << delay << delay;
    expected << 60000 << 60000;
    QCOMPARE(delays(scheduled), expected);
    // One error per attempt: nothing reconnects behind the policy's back.
    QCOMPARE(errors.count(), 17);
}

void TestLoxiXmppReconnectPolicy::serverKilledAndRestarted()
{
    LoxiXmppClientBase client;
    LoxiXmppReconnectPolicy* policy = client.reconnectPolicy();
    QSignalSpy connected(&client, &LoxiXmppClientBase::xmppConnected);
    QSignalSpy errors(&client, &LoxiXmppClientBase::xmppError);
    QSignalSpy scheduled(policy, &LoxiXmppReconnectPolicy::reconnectScheduled);
    client.connectToPoint(controllerPoint(*m_server));
    QVERIFY(connected.wait(20000));

    m_server->kill();
    QVERIFY(scheduled.wait(10000));
    QCOMPARE(errors.first().first().value<QXmppClient::Error>(), QXmppClient::SocketError);
    QCOMPARE(client.currentConnectionState().state, 0);
    QCOMPARE(client.currentConnectionState().error, int(QXmppClient::SocketError));

    // While the server is away every attempt fails; the first five wait 10 s.
    for (int attempt = 1; attempt <= 5; ++attempt) {
        QCOMPARE(policy->scheduledDelay(), 10000ms);
        policy->reconnectNow();
        QVERIFY(scheduled.wait(10000));
    }
    QCOMPARE(policy->scheduledDelay(), 20000ms);

    m_server->start();
    policy->reconnectNow();
    QVERIFY(connected.wait(20000));
    QCOMPARE(client.currentConnectionState().state, 2);
    QCOMPARE(policy->attempts(), 0);
    QCOMPARE(policy->scheduledDelay(), 0ms);
    QCOMPARE(connected.count(), 2);
    QCOMPARE(errors.count(), 6);
    QCOMPARE(scheduled.count(), 6);
}

void TestLoxiXmppReconnectPolicy::conflictWaitsLongest()
{
    const LoxiXmppClientPointInfo point = controllerPoint(*m_server);
    LoxiXmppClientBase client;
    LoxiXmppReconnectPolicy* policy = client.reconnectPolicy();
    QSignalSpy connected(&client, &LoxiXmppClientBase::xmppConnected);
    QSignalSpy errors(&client, &LoxiXmppClientBase::xmppError);
    client.connectToPoint(point);
    QVERIFY(connected.wait(20000));

    // A second login with the same resource takes the session over.
    LoxiXmppClientBase intruder;
    QSignalSpy intruderConnected(&intruder, &LoxiXmppClientBase::xmppConnected);
    intruder.connectToPoint(point);
    QVERIFY(intruderConnected.wait(20000));
    QTRY_VERIFY_WITH_TIMEOUT(!errors.isEmpty(), 20000);
    QCOMPARE(errors.first().first().value<QXmppClient::Error>(), QXmppClient::XmppStreamError);
    QVERIFY(policy->receivedConflict());
    QCOMPARE(policy->scheduledDelay(), 60000ms);

    // The socket closing after the stream error must not shorten the wait.
    emit client.client()->error(QXmppClient::SocketError);
    QCOMPARE(policy->scheduledDelay(), 60000ms);

    intruder.disconnectClient();
    policy->reconnectNow();
    QVERIFY(connected.wait(20000));
    QVERIFY(!policy->receivedConflict());
    QCOMPARE(client.currentConnectionState().state, 2);
}

void TestLoxiXmppReconnectPolicy::frozenServerGivesKeepAliveError()
{
    FastKeepAliveClient client;
    LoxiXmppReconnectPolicy* policy = client.reconnectPolicy();
    QSignalSpy connected(&client, &LoxiXmppClientBase::xmppConnected);
    QSignalSpy errors(&client, &LoxiXmppClientBase::xmppError);
    QSignalSpy scheduled(policy, &LoxiXmppReconnectPolicy::reconnectScheduled);
    client.connectToPoint(controllerPoint(*m_server));
    QVERIFY(connected.wait(20000));

    m_server->freeze();
    QVERIFY(scheduled.wait(20000));
    m_server->thaw();
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.first().first().value<QXmppClient::Error>(), QXmppClient::KeepAliveError);
    QCOMPARE(scheduled.first().first().toInt(), 1000);
    QCOMPARE(client.currentConnectionState().error, int(QXmppClient::KeepAliveError));

    // The policy's own second: no early firing needed.
    QVERIFY(connected.wait(20000));
    QCOMPARE(client.currentConnectionState().state, 2);
    QCOMPARE(errors.count(), 1);
    QCOMPARE(scheduled.count(), 1);
}

void TestLoxiXmppReconnectPolicy::noReconnectWhileConnecting()
{
    LoxiXmppClientBase client;
    LoxiXmppReconnectPolicy* policy = client.reconnectPolicy();
    QSignalSpy connected(&client, &LoxiXmppClientBase::xmppConnected);
    QSignalSpy errors(&client, &LoxiXmppClientBase::xmppError);
    QSignalSpy scheduled(policy, &LoxiXmppReconnectPolicy::reconnectScheduled);
    const LoxiXmppClientPointInfo point = controllerPoint(*m_server);
    LoxiXmppClientPointInfo closed = point;
    closed.port = testsupport::freeTcpPort();
    client.connectToPoint(closed);
    QVERIFY(scheduled.wait(10000));

    // A connection that the server does not finish (it is frozen) is in
    // progress when the reconnect comes due.
    m_server->freeze();
    QXmppConfiguration configuration = client.client()->configuration();
    configuration.setPort(point.port);
    client.client()->connectToServer(configuration);
    QTRY_COMPARE_WITH_TIMEOUT(client.client()->state(), QXmppClient::ConnectingState, 10000);
    policy->reconnectNow();
    QCOMPARE(policy->attempts(), 0);
    QCOMPARE(client.client()->state(), QXmppClient::ConnectingState);

    m_server->thaw();
    QVERIFY(connected.wait(20000));
    QCOMPARE(errors.count(), 1);
    QCOMPARE(scheduled.count(), 1);
}

void TestLoxiXmppReconnectPolicy::connectAndDisconnectCancel()
{
    LoxiXmppClientBase client;
    LoxiXmppReconnectPolicy* policy = client.reconnectPolicy();
    QSignalSpy scheduled(policy, &LoxiXmppReconnectPolicy::reconnectScheduled);
    LoxiXmppClientPointInfo point = controllerPoint(*m_server);
    point.port = testsupport::freeTcpPort();

    client.connectToPoint(point);
    QVERIFY(scheduled.wait(10000));
    QVERIFY(client.disconnectClient());
    QCOMPARE(policy->scheduledDelay(), 0ms);

    client.connectToPoint(point);
    QVERIFY(scheduled.wait(10000));
    client.connectToPoint(point);
    QCOMPARE(policy->scheduledDelay(), 0ms);
}

void TestLoxiXmppReconnectPolicy::disabledPolicyOnlyReports()
{
    LoxiXmppClientBase client;
    LoxiXmppReconnectPolicy* policy = client.reconnectPolicy();
    policy->setEnabled(false);
    QSignalSpy scheduled(policy, &LoxiXmppReconnectPolicy::reconnectScheduled);
    QSignalSpy errors(&client, &LoxiXmppClientBase::xmppError);
    LoxiXmppClientPointInfo point = controllerPoint(*m_server);
    point.port = testsupport::freeTcpPort();
    client.connectToPoint(point);
    QVERIFY(errors.wait(10000));
    QCOMPARE(scheduled.count(), 0);
    QCOMPARE(policy->scheduledDelay(), 0ms);
}

KESTRANE_TEST_MAIN(TestLoxiXmppReconnectPolicy)
#include "tst_loxixmppreconnectpolicy.moc"
