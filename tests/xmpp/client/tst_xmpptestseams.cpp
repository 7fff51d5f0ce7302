#include "controllerpoint.h"
#include "tests/support/testmain.h"
#include "tests/support/xmppserver.h"
#include "xmpp/client/loxixmppclientbase.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

using testsupport::XmppServer;

// The environment overrides let a client built with the product's endpoint
// (xmpp.<domain>, port 443) reach a local server whose CA the process does not
// otherwise trust. They are read once, so this test has a process of its own.
class TestXmppTestSeams : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void overridesReachLocalServer();

private:
    std::unique_ptr<XmppServer> m_server;
};

void TestXmppTestSeams::initTestCase()
{
    XmppServer::Options options;
    options.trusted = false;
    m_server = std::make_unique<XmppServer>(options);
    qputenv("KESTRANE_XMPP_HOST", XmppServer::host().toUtf8());
    qputenv("KESTRANE_XMPP_PORT", QByteArray::number(m_server->port()));
    qputenv("KESTRANE_XMPP_CA_FILE", QFile::encodeName(m_server->caFile()));
}

void TestXmppTestSeams::cleanupTestCase()
{
    m_server.reset();
}

void TestXmppTestSeams::overridesReachLocalServer()
{
    LoxiXmppClientPointInfo point = controllerPoint(*m_server);
    point.host = "xmpp." + XmppServer::domain();
    point.port = 443;
    LoxiXmppClientBase client;
    QSignalSpy connected(&client, &LoxiXmppClientBase::xmppConnected);
    client.connectToPoint(point);
    QVERIFY(connected.wait(20000));
    QCOMPARE(client.currentConnectionState().point.port, 443);
}

KESTRANE_TEST_MAIN(TestXmppTestSeams)
#include "tst_xmpptestseams.moc"
