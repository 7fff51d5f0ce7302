/*
 * Checks platform::tcppeer, which finds the uid that owns the peer end of a loopback TCP
 * connection from a TCP table in the kernel's text format. socketOwner takes the table bytes and
 * the peer and server endpoints. It yields the uid of the row whose local end is the peer and
 * whose remote end is the server, or nothing. The table rows cover address forms, ports, uid
 * ranges and damaged input, and loopbackPeerUid is checked on a live connection made within this
 * process.
 */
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
    // The uid follows the state and three further fields, matching the columns of HEADER; a row
    // cut before it has no owner.
    return "   7: " + local + " " + remote + " " + state + " 00000000:00000000 00:00000000 00000000  " + uid +
           "        0 4242 1 0000000000000000 20 4 30 10 -1\n";
}

// 127.0.0.1:40000 talking to 127.0.0.1:21285, as seen from both ends.
const QByteArray PEER_V4 = "0100007F:9C40";
const QByteArray SERVER_V4 = "0100007F:5325";
// The same ends written as IPv4-mapped IPv6 addresses, which must match the IPv4 endpoints.
const QByteArray PEER_MAPPED = "0000000000000000FFFF00000100007F:9C40";
const QByteArray SERVER_MAPPED = "0000000000000000FFFF00000100007F:5325";
// ::1 as the kernel writes it: four words, each in host order.
const QByteArray PEER_V6 = "00000000000000000000000001000000:9C40";
const QByteArray SERVER_V6 = "00000000000000000000000001000000:5325";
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
    void liveConnection_data();
    void liveConnection();
};

void TestTcpPeer::initTestCase()
{
    // The expected rows hold address words in host order, and skipping in initTestCase skips the
    // whole test case.
    if (QSysInfo::ByteOrder != QSysInfo::LittleEndian) {
        QTest::qSkip("the table rows are written for a little-endian machine", __FILE__, __LINE__);
        return;
    }
}

void TestTcpPeer::socketOwner_data()
{
    QTest::addColumn<QByteArray>("table");
    QTest::addColumn<qint64>("uid");
    // The address of both ends: the rows are for 127.0.0.1 or for ::1.
    QTest::addColumn<QString>("address");

    const QString v4 = QStringLiteral("127.0.0.1");
    const QString v6 = QStringLiteral("::1");

    // The server's own row comes first and carries uid 0, so a lookup that matched either end
    // would return the wrong owner.
    QTest::addRow("IPv4 row") << HEADER + row(SERVER_V4, PEER_V4, "0") + row(PEER_V4, SERVER_V4, "1000")
                              << qint64(1000) << v4;
    QTest::addRow("mapped IPv6 row") << HEADER + row(PEER_MAPPED, SERVER_MAPPED, "65534") << qint64(65534)
                                     << v4;
    // Hex must be upper-case, as the kernel writes it, so a lower-case address is no match.
    QTest::addRow("lower-case hex is not the kernel's")
        << HEADER + row(PEER_V4.toLower(), SERVER_V4, "1000") << qint64(-1) << v4;
    QTest::addRow("the server's own end only") << HEADER + row(SERVER_V4, PEER_V4, "0") << qint64(-1) << v4;
    QTest::addRow("another port of the peer")
        << HEADER + row("0100007F:9C41", SERVER_V4, "1000") << qint64(-1) << v4;
    QTest::addRow("another server port")
        << HEADER + row(PEER_V4, "0100007F:5326", "1000") << qint64(-1) << v4;
    // The uid must fit an unsigned 32-bit value: 4294967295 is accepted, while one more, an
    // overlong number or a signed one is rejected.
    QTest::addRow("largest uid") << row(PEER_V4, SERVER_V4, "4294967295") << qint64(0xFFFFFFFFu) << v4;
    QTest::addRow("uid too large") << row(PEER_V4, SERVER_V4, "4294967296") << qint64(-1) << v4;
    QTest::addRow("uid far too large") << row(PEER_V4, SERVER_V4, "99999999999999999999") << qint64(-1) << v4;
    QTest::addRow("uid with a sign") << row(PEER_V4, SERVER_V4, "-1") << qint64(-1) << v4;
    // A row whose uid does not parse is skipped, and the search goes on to later rows.
    QTest::addRow("bad row, then the good one")
        << row(PEER_V4, SERVER_V4, "x1") + row(PEER_V4, SERVER_V4, "7") << qint64(7) << v4;
    QTest::addRow("row cut before the uid")
        << QByteArray("   7: " + PEER_V4 + " " + SERVER_V4 + " 01 0:0 0:0 0") << qint64(-1) << v4;
    QTest::addRow("last row without a newline") << row(PEER_V4, SERVER_V4, "9").chopped(1) << qint64(9) << v4;
    // Tabs count as field separators, just as spaces do.
    QTest::addRow("tabs between fields")
        << row(PEER_V4, SERVER_V4, "12").replace(' ', '\t') << qint64(12) << v4;
    QTest::addRow("empty table") << QByteArray() << qint64(-1) << v4;
    QTest::addRow("header only") << HEADER << qint64(-1) << v4;
    // NUL bytes on a line of their own are skipped, but on the same line as the row they spoil it,
    // as the next case shows.
    QTest::addRow("line of NUL bytes")
        << QByteArray(64, '\0') + '\n' + row(PEER_V4, SERVER_V4, "5") << qint64(5) << v4;
    QTest::addRow("NUL bytes before a row")
        << QByteArray(64, '\0') + row(PEER_V4, SERVER_V4, "5") << qint64(-1) << v4;
    QTest::addRow("IPv6 row") << HEADER + row(SERVER_V6, PEER_V6, "0") + row(PEER_V6, SERVER_V6, "1005")
                              << qint64(1005) << v6;
    QTest::addRow("an IPv4 row is no IPv6 connection's")
        << row(PEER_V4, SERVER_V4, "1000") << qint64(-1) << v6;
    QTest::addRow("an IPv6 row is no IPv4 connection's")
        << row(PEER_V6, SERVER_V6, "1005") << qint64(-1) << v4;
    // A matching local end alone is not enough: the remote end must be the server's, and this
    // listener row has none.
    QTest::addRow("a listener on the peer's port is not its end")
        << row(PEER_V4, "00000000:0000", "1000", "0A") << qint64(-1) << v4;
    // A megabyte of spaces with no row must simply yield nothing.
    QTest::addRow("one long line of spaces") << QByteArray(1 << 20, ' ') << qint64(-1) << v4;
}

void TestTcpPeer::socketOwner()
{
    QFETCH(QByteArray, table);
    QFETCH(qint64, uid);
    QFETCH(QString, address);

    const auto owner = platform::tcppeer::socketOwner(table, {QHostAddress(address), PEER.port},
                                                      {QHostAddress(address), SERVER.port});
    // -1 in the data marks the rows where no owner may be found.
    QCOMPARE(owner.has_value(), uid != -1);
    if (owner)
        QCOMPARE(*owner, uint(uid));
}

void TestTcpPeer::liveConnection_data()
{
    QTest::addColumn<QString>("address");

    QTest::addRow("IPv4") << QStringLiteral("127.0.0.1");
    QTest::addRow("IPv6") << QStringLiteral("::1");
}

// Both ends in this process: the peer is found and is this user; the server's
// end is not taken for it.
void TestTcpPeer::liveConnection()
{
    QFETCH(QString, address);
    const QHostAddress loopback(address);
    QTcpServer server;
    // Only a missing IPv6 loopback leads to a skip; an IPv4 listen failure falls through to the
    // next check.
    if (!server.listen(loopback) && loopback.protocol() == QAbstractSocket::IPv6Protocol) {
        QTest::qSkip("this machine has no IPv6 loopback", __FILE__, __LINE__);
        return;
    }
    QVERIFY(server.isListening());
    QTcpSocket client;
    client.connectToHost(loopback, server.serverPort());
    QVERIFY(client.waitForConnected());
    // The server accepts connections only while the event loop runs, which QTRY_VERIFY provides.
    QTRY_VERIFY(server.hasPendingConnections());
    QTcpSocket* accepted = server.nextPendingConnection();

    // The accepted socket's remote end is the client, so peer is the client's end and self is the
    // server's end.
    const Endpoint peer{accepted->peerAddress(), accepted->peerPort()};
    const Endpoint self{accepted->localAddress(), accepted->localPort()};
    // Both ends belong to this process, so the owner must be the real uid, while a port one higher
    // names no socket here.
    QCOMPARE(platform::tcppeer::loopbackPeerUid(peer, self), std::optional<uint>(::getuid()));
    QCOMPARE(platform::tcppeer::loopbackPeerUid({peer.address, quint16(peer.port + 1)}, self), std::nullopt);

    client.abort();
    delete accepted;
}

KESTRANE_TEST_MAIN(TestTcpPeer)
#include "tst_tcppeer.moc"
