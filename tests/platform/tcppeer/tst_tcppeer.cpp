#include "platform/tcppeer/tcppeer.h"
#include "tests/support/testmain.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <unistd.h>

using platform::tcppeer::Endpoint;

namespace {

const QByteArray HEADER =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
    "timeout inode\n";

// A row as the kernel writes it; the fields after the uid do not matter.
QByteArray row(const QByteArray& local, const QByteArray& remote, const QByteArray& uid,
               const QByteArray& state = "01")
{
    return "   7: " + local + " " + remote + " " + state + " 00000000:00000000 00:00000000 00000000  " + uid +
           "        0 4242 1 0000000000000000 20 4 30 10 -1\n";
}

// A listening socket's row.
QByteArray listening(const QByteArray& local, const QByteArray& uid)
{
    const QByteArray remote = local.size() > 13 ? QByteArray(32, '0') + ":0000" : "00000000:0000";
    return row(local, remote, uid, "0A");
}

// 127.0.0.1:40000 talking to 127.0.0.1:21285, as seen from both ends.
const QByteArray PEER_V4 = "0100007F:9C40";
const QByteArray SERVER_V4 = "0100007F:5325";
const QByteArray PEER_MAPPED = "0000000000000000FFFF00000100007F:9C40";
const QByteArray SERVER_MAPPED = "0000000000000000FFFF00000100007F:5325";
const Endpoint PEER{QHostAddress(QHostAddress::LocalHost), 40000};
const Endpoint SERVER{QHostAddress(QHostAddress::LocalHost), 21285};

} // namespace

class TestTcpPeer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void socketOwner_data();
    void socketOwner();
    void liveConnection();
    void listenerOwner_data();
    void listenerOwner();
    void liveListener();
};

void TestTcpPeer::initTestCase()
{
    if (QSysInfo::ByteOrder != QSysInfo::LittleEndian) {
        QTest::qSkip("the table rows are written for a little-endian machine", __FILE__, __LINE__);
        return;
    }
}

void TestTcpPeer::socketOwner_data()
{
    QTest::addColumn<QByteArray>("table");
    QTest::addColumn<qint64>("uid");

    QTest::addRow("IPv4 row") << HEADER + row(SERVER_V4, PEER_V4, "0") + row(PEER_V4, SERVER_V4, "1000")
                              << qint64(1000);
    QTest::addRow("mapped IPv6 row") << HEADER + row(PEER_MAPPED, SERVER_MAPPED, "65534") << qint64(65534);
    QTest::addRow("lower-case hex is not the kernel's")
        << HEADER + row(PEER_V4.toLower(), SERVER_V4, "1000") << qint64(-1);
    QTest::addRow("the server's own end only") << HEADER + row(SERVER_V4, PEER_V4, "0") << qint64(-1);
    QTest::addRow("another port of the peer")
        << HEADER + row("0100007F:9C41", SERVER_V4, "1000") << qint64(-1);
    QTest::addRow("another server port") << HEADER + row(PEER_V4, "0100007F:5326", "1000") << qint64(-1);
    QTest::addRow("largest uid") << row(PEER_V4, SERVER_V4, "4294967295") << qint64(0xFFFFFFFFu);
    QTest::addRow("uid too large") << row(PEER_V4, SERVER_V4, "4294967296") << qint64(-1);
    QTest::addRow("uid far too large") << row(PEER_V4, SERVER_V4, "99999999999999999999") << qint64(-1);
    QTest::addRow("uid with a sign") << row(PEER_V4, SERVER_V4, "-1") << qint64(-1);
    QTest::addRow("bad row, then the good one")
        << row(PEER_V4, SERVER_V4, "x1") + row(PEER_V4, SERVER_V4, "7") << qint64(7);
    QTest::addRow("row cut before the uid")
        << QByteArray("   7: " + PEER_V4 + " " + SERVER_V4 + " 01 0:0 0:0 0") << qint64(-1);
    QTest::addRow("last row without a newline") << row(PEER_V4, SERVER_V4, "9").chopped(1) << qint64(9);
    QTest::addRow("tabs between fields") << row(PEER_V4, SERVER_V4, "12").replace(' ', '\t') << qint64(12);
    QTest::addRow("empty table") << QByteArray() << qint64(-1);
    QTest::addRow("header only") << HEADER << qint64(-1);
    QTest::addRow("line of NUL bytes")
        << QByteArray(64, '\0') + '\n' + row(PEER_V4, SERVER_V4, "5") << qint64(5);
    QTest::addRow("NUL bytes before a row")
        << QByteArray(64, '\0') + row(PEER_V4, SERVER_V4, "5") << qint64(-1);
    QTest::addRow("one long line of spaces") << QByteArray(1 << 20, ' ') << qint64(-1);
}

void TestTcpPeer::socketOwner()
{
    QFETCH(QByteArray, table);
    QFETCH(qint64, uid);

    const auto owner = platform::tcppeer::socketOwner(table, PEER, SERVER);
    QCOMPARE(owner.has_value(), uid != -1);
    if (owner)
        QCOMPARE(*owner, uint(uid));
}

// Both ends in this process: the peer is found and is this user; the server's
// end is not taken for it.
void TestTcpPeer::liveConnection()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server.serverPort());
    QVERIFY(client.waitForConnected());
    QTRY_VERIFY(server.hasPendingConnections());
    QTcpSocket* accepted = server.nextPendingConnection();

    const Endpoint peer{accepted->peerAddress(), accepted->peerPort()};
    const Endpoint self{accepted->localAddress(), accepted->localPort()};
    QCOMPARE(platform::tcppeer::loopbackPeerUid(peer, self), std::optional<uint>(::getuid()));
    QCOMPARE(platform::tcppeer::loopbackPeerUid({peer.address, quint16(peer.port + 1)}, self), std::nullopt);

    client.abort();
    delete accepted;
}

void TestTcpPeer::listenerOwner_data()
{
    QTest::addColumn<QByteArray>("table");
    QTest::addColumn<qint64>("uid");
    QTest::addColumn<QString>("address");

    const QByteArray anyV4 = "00000000:5325";
    const QByteArray anyV6 = QByteArray(32, '0') + ":5325";
    const QString loopbackV4 = QStringLiteral("127.0.0.1");
    const QString loopbackV6 = QStringLiteral("::1");
    // ::1 as the kernel writes it: four words, each in host order.
    const QByteArray exactV6 = "00000000000000000000000001000000:5325";
    QTest::addRow("listener of the exact address")
        << HEADER + listening(SERVER_V4, "65534") << qint64(65534) << loopbackV4;
    QTest::addRow("a connection to the port is no listener")
        << HEADER + row(SERVER_V4, PEER_V4, "1000") << qint64(-1) << loopbackV4;
    QTest::addRow("listener of the wildcard address")
        << HEADER + listening(anyV4, "1001") << qint64(1001) << loopbackV4;
    QTest::addRow("listener of both families")
        << HEADER + listening(anyV6, "1002") << qint64(1002) << loopbackV4;
    QTest::addRow("mapped exact address")
        << HEADER + listening(SERVER_MAPPED, "1003") << qint64(1003) << loopbackV4;
    QTest::addRow("exact address before the wildcard")
        << HEADER + listening(anyV4, "1001") + listening(SERVER_V4, "0") << qint64(0) << loopbackV4;
    QTest::addRow("another port") << HEADER + listening("0100007F:5326", "1000") << qint64(-1) << loopbackV4;
    QTest::addRow("another address") << HEADER + listening("0200007F:5325", "1000") << qint64(-1)
                                     << loopbackV4;
    QTest::addRow("bad uid, then a good row")
        << listening(SERVER_V4, "x") + listening(SERVER_V4, "4") << qint64(4) << loopbackV4;
    QTest::addRow("listener of the exact IPv6 loopback")
        << HEADER + listening(exactV6, "1004") << qint64(1004) << loopbackV6;
    QTest::addRow("IPv6 loopback listener serves no IPv4 connection")
        << HEADER + listening(exactV6, "1004") << qint64(-1) << loopbackV4;
    QTest::addRow("exact IPv6 loopback before the wildcard")
        << HEADER + listening(anyV6, "1002") + listening(exactV6, "0") << qint64(0) << loopbackV6;
    QTest::addRow("IPv4 loopback listener serves no IPv6 connection")
        << HEADER + listening(SERVER_V4, "1000") << qint64(-1) << loopbackV6;
    QTest::addRow("IPv4 wildcard listener serves no IPv6 connection")
        << HEADER + listening(anyV4, "1001") << qint64(-1) << loopbackV6;
    QTest::addRow("IPv6 connection beside an IPv4 wildcard listener")
        << HEADER + listening(anyV4, "1001") + listening(anyV6, "1002") << qint64(1002) << loopbackV6;
    QTest::addRow("IPv4 wildcard before the IPv6 one")
        << HEADER + listening(anyV6, "1002") + listening(anyV4, "1001") << qint64(1001) << loopbackV4;
    QTest::addRow("empty table") << QByteArray() << qint64(-1) << loopbackV4;
}

void TestTcpPeer::listenerOwner()
{
    QFETCH(QByteArray, table);
    QFETCH(qint64, uid);
    QFETCH(QString, address);

    const auto owner = platform::tcppeer::listenerOwner(table, Endpoint{QHostAddress(address), SERVER.port});
    QCOMPARE(owner.has_value(), uid != -1);
    if (owner)
        QCOMPARE(*owner, uint(uid));
}

// A listener of this process is found as this user's; a port nobody listens on has no owner.
void TestTcpPeer::liveListener()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    const Endpoint endpoint{QHostAddress(QHostAddress::LocalHost), server.serverPort()};
    QCOMPARE(platform::tcppeer::listenerUid(endpoint), std::optional<uint>(::getuid()));
    server.close();
    QCOMPARE(platform::tcppeer::listenerUid(endpoint), std::nullopt);
}

KESTRANE_TEST_MAIN(TestTcpPeer)
#include "tst_tcppeer.moc"
