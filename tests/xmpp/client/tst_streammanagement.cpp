#include "controllerpoint.h"
#include "tests/support/devicepeer.h"
#include "tests/support/testmain.h"
#include "tests/support/xmppserver.h"
#include "xmpp/client/loxixmppclientbase.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;
using testsupport::DevicePeer;
using testsupport::XmppServer;

// Against a server that offers stream management, our client runs without it;
// a plain library client on the same server shows that the offer is there.
class TestStreamManagement : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void serverOffersIt();
    void clientRunsWithout();

private:
    std::unique_ptr<XmppServer> m_server;
};

void TestStreamManagement::initTestCase()
{
    XmppServer::Options options;
    options.streamManagement = true;
    m_server = std::make_unique<XmppServer>(options);
}

void TestStreamManagement::cleanupTestCase()
{
    m_server.reset();
}

void TestStreamManagement::serverOffersIt()
{
    DevicePeer device(*m_server, QStringLiteral("plain"), QStringLiteral("acme"));
    QVERIFY(device.connectAndWait());
    QCOMPARE(device.client().streamManagementState(), QXmppClient::NewStream);
}

void TestStreamManagement::clientRunsWithout()
{
    LoxiXmppClientBase client;
    QSignalSpy connected(&client, &LoxiXmppClientBase::xmppConnected);
    QSignalSpy roster(&client, &LoxiXmppClientBase::rosterReceived);
    client.connectToPoint(controllerPoint(*m_server));
    QVERIFY(connected.wait(20000));
    QCOMPARE(client.client()->streamManagementState(), QXmppClient::NoStreamManagement);
    // The roster request runs on every connection, which a resumed stream skips.
    QVERIFY(roster.count() == 1 || roster.wait(20000));

    DevicePeer device(*m_server, QStringLiteral("dev"), QStringLiteral("acme"));
    QVERIFY(device.connectAndWait());
    QSignalSpy responses(&client, &LoxiXmppClientBase::sigLoxiCommandResponse);
    LoxiCommandIq command;
    command.setTo(device.fullJid());
    command.setCommand(QStringLiteral("host_info"));
    command.setBody(QStringLiteral("{}"));
    client.sendLoxiCommand(command, 10000ms);
    QVERIFY(responses.wait(20000));
    const auto response = responses.first().first().value<LoxiCommandIq>();
    QCOMPARE(response.internalError(), 0);
    QCOMPARE(int(response.type()), int(QXmppIq::Result));
}

KESTRANE_TEST_MAIN(TestStreamManagement)
#include "tst_streammanagement.moc"
