#include "tests/support/logcapture.h"
#include "tests/support/testmain.h"
#include "xmpp/client/streamreadgate.h"

#include <QDomElement>
#include <QSignalSpy>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QXmppClient.h>
#include <QXmppClientExtension.h>
#include <QXmppConfiguration.h>

#include <memory>

namespace {

// One write of the server, and what the client has then: the elements it has
// taken so far ("name id text"), and whether bytes are held back in its socket.
struct Step
{
    QByteArray piece;
    QStringList taken;
    bool held;
};

// Takes every element the stream hands the client.
class Recorder final : public QXmppClientExtension
{
public:
    bool handleStanza(const QDomElement& element) override
    {
        taken << QStringList{element.tagName(), element.attribute(QStringLiteral("id")), element.text()}.join(
            ' ');
        return true;
    }
    QStringList taken;
};

const QByteArray STREAM_START = "<?xml version='1.0'?><stream:stream xmlns='jabber:client' "
                                "xmlns:stream='http://etherx.jabber.org/streams' id='s1' "
                                "from='example.org' version='1.0'>";

} // namespace

Q_DECLARE_METATYPE(QVector<Step>)

// A client behind the gate, fed by a server of the test's own that cuts the
// stream where each row says.
class TestStreamReadGate : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void handsOnAtStanzaEnds_data();
    void handsOnAtStanzaEnds();
    void forgetsAClosedConnection();
    void secondGateRefused();

private:
    void connectClient();
    // Writes a piece of the stream and waits until the client's socket has it.
    void send(const QByteArray& piece);

    std::unique_ptr<QTcpServer> m_server;
    std::unique_ptr<QXmppClient> m_client;
    Recorder* m_recorder = nullptr;
    QTcpSocket* m_peer = nullptr;
    QSslSocket* m_socket = nullptr;
    std::unique_ptr<QSignalSpy> m_reads;
};

void TestStreamReadGate::init()
{
    m_server = std::make_unique<QTcpServer>();
    QVERIFY(m_server->listen(QHostAddress::LocalHost));
    m_client = std::make_unique<QXmppClient>();
    m_recorder = new Recorder;
    m_client->insertExtension(0, m_recorder);
    m_socket = m_client->findChild<QSslSocket*>();
    QVERIFY(m_socket);
    QVERIFY(StreamReadGate::install(m_client.get()));
}

void TestStreamReadGate::cleanup()
{
    m_reads.reset();
    m_client.reset();
    m_server.reset();
    m_peer = nullptr;
}

void TestStreamReadGate::connectClient()
{
    QXmppConfiguration configuration;
    configuration.setHost(QStringLiteral("127.0.0.1"));
    configuration.setPort(m_server->serverPort());
    configuration.setDomain(QStringLiteral("example.org"));
    configuration.setUser(QStringLiteral("tech"));
    configuration.setPassword(QStringLiteral("secret"));
    configuration.setStreamSecurityMode(QXmppConfiguration::TLSDisabled);
    configuration.setAutoReconnectionEnabled(false);
    m_client->connectToServer(configuration);
    QVERIFY(m_server->waitForNewConnection(10000));
    m_peer = m_server->nextPendingConnection();
    QByteArray heard;
    QTRY_VERIFY((heard += m_peer->readAll()).contains("<stream:stream"));
    m_peer->write(STREAM_START + "<presence id='0'/>");
    QTRY_COMPARE(m_recorder->taken, QStringList{"presence 0 "});
    m_recorder->taken.clear();
    m_reads = std::make_unique<QSignalSpy>(m_socket, &QIODevice::readyRead);
}

void TestStreamReadGate::send(const QByteArray& piece)
{
    const int before = m_reads->count();
    m_peer->write(piece);
    QTRY_VERIFY(m_reads->count() > before);
}

void TestStreamReadGate::handsOnAtStanzaEnds_data()
{
    QTest::addColumn<QVector<Step>>("steps");
    QTest::addColumn<QString>("warning");

    QTest::addRow("cut inside a name")
        << QVector<Step>{{"<pres", {}, true}, {"ence id='1'/>", {"presence 1 "}, false}} << QString();
    QTest::addRow("cut inside an attribute value with markup characters")
        << QVector<Step>{{"<message id='2' a='x>/", {}, true},
                         {"y'><body>b</body></message>", {"message 2 b"}, false}}
        << QString();
    QTest::addRow("whole stanzas wait for one that is cut")
        << QVector<Step>{{"<presence id='1'/><presence id='2'/><presence id='3'><status>", {}, true},
                         {"away</status>", {}, true},
                         {"</presence>", {"presence 1 ", "presence 2 ", "presence 3 away"}, false}}
        << QString();
    QTest::addRow("cut inside a character")
        << QVector<Step>{{"<message id='4'><body>caf\xc3", {}, true},
                         {"\xa9</body></message>", {"message 4 caf\xc3\xa9"}, false}}
        << QString();
    QTest::addRow("a stream element inside a stanza, then a cut character")
        << QVector<Step>{{"<x id='10'><stream:stream xmlns:stream='urn:y'>t</stream:stream></x>",
                          {"x 10 t"},
                          false},
                         {"<message id='11'><body>caf\xc3", {"x 10 t"}, true},
                         {"\xa9</body></message>", {"x 10 t", "message 11 caf\xc3\xa9"}, false}}
        << QString();
    QTest::addRow("cut inside CDATA and a comment")
        << QVector<Step>{{"<message id='5'><body><![CDATA[a</body>]]", {}, true},
                         {"></body><!-- x -", {}, true},
                         {"-></message>", {"message 5 a</body>"}, false}}
        << QString();
    QTest::addRow("whitespace after a stanza")
        << QVector<Step>{{"<presence id='6'/>\n ", {"presence 6 "}, false},
                         {"<presence id='7'/>", {"presence 6 ", "presence 7 "}, false}}
        << QString();
    // The library can use none of this; the gate holds none of it back.
    const QString gaveUp = QStringLiteral("The XMPP stream carries markup a stream does not have");
    QTest::addRow("document type declaration")
        << QVector<Step>{{"<!DOCTYPE x>", {}, false}, {"<presence id='8'", {}, false}} << gaveUp;
    QTest::addRow("end tag without its start")
        << QVector<Step>{{"</presence>", {}, false}, {"<presence id='9'", {}, false}} << gaveUp;
}

void TestStreamReadGate::handsOnAtStanzaEnds()
{
    QFETCH(QVector<Step>, steps);
    QFETCH(QString, warning);
    testsupport::LogCapture log;
    connectClient();
    for (const Step& step : qAsConst(steps)) {
        send(step.piece);
        QTRY_COMPARE(m_socket->isTransactionStarted(), step.held);
        QTRY_COMPARE(m_recorder->taken, step.taken);
    }
    QCOMPARE(log.count(QtWarningMsg, warning), warning.isEmpty() ? 0 : 1);
}

void TestStreamReadGate::forgetsAClosedConnection()
{
    connectClient();
    send("<presence id='1' a='x");
    QVERIFY(m_socket->isTransactionStarted());
    QSignalSpy disconnected(m_client.get(), &QXmppClient::disconnected);
    m_peer->disconnectFromHost();
    QTRY_COMPARE(disconnected.count(), 1);
    connectClient();
    send("<presence id='2' a=\"'\"/>");
    QTRY_COMPARE(m_recorder->taken, QStringList{"presence 2 "});
}

void TestStreamReadGate::secondGateRefused()
{
    QVERIFY(!StreamReadGate::install(m_client.get()));
    connectClient();
    send("<presence id='1'><status>a");
    QVERIFY(m_socket->isTransactionStarted());
    send("</status></presence>");
    QTRY_COMPARE(m_recorder->taken, QStringList{"presence 1 a"});
}

KESTRANE_TEST_MAIN(TestStreamReadGate)
#include "tst_streamreadgate.moc"
