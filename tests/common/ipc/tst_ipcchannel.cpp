/*
 * Exercises the IPC channel between IpcTcpServer and IpcTcpClient. Messages are UTF-8 text ended
 * by a NUL byte, and each end splits incoming bytes into messages itself. Server and Client wrap
 * each end with signal spies. RawPeer and RawServer replace one end with a plain QTcpSocket, so
 * tests can write exact byte pieces and watch the other end reassemble them. initTestCase must run
 * first: it chooses a free port and exports it through the environment so ipcPort() returns it in
 * every later test. The cases cover framing, the size cap, connection ids, refusal of NUL in
 * outgoing text, close ordering, loopback-only listening and who owns the accepting end.
 */
#include "common/constants/ipcconstants.h"
#include "common/ipc/ipcframebuffer.h"
#include "common/ipc/ipcport.h"
#include "common/ipc/ipctcpclient.h"
#include "common/ipc/ipctcpserver.h"
#include "tests/support/freeport.h"
#include "tests/support/testmain.h"

#include <QNetworkInterface>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

#include <unistd.h>

using remote::ipc::IpcFrameBuffer;
using remote::ipc::ipcPort;
using remote::ipc::IpcTcpClient;
using remote::ipc::IpcTcpServer;

namespace {

template <int N> QByteArray bytes(const char (&text)[N])
{
    // N counts the literal's terminating NUL, so N - 1 keeps every written byte, including
    // embedded NULs that a plain const char* constructor would stop at. For example,
    // bytes("A:1\0") is four bytes: A, colon, 1 and NUL.
    return QByteArray(text, N - 1);
}

// A connection closes once this many bytes arrive without a NUL; addCapRows builds its rows on
// either side of it.
constexpr int CAP = IpcFrameBuffer::DEFAULT_MESSAGE_LIMIT;
const QString NUL_REFUSED = QStringLiteral("IPC message not sent: it contains a NUL character");

// Collects the log lines written while it lives, passing them on as well.
class LogCapture final
{
public:
    LogCapture()
    {
        // The lines are static because the Qt message handler is a plain function. Clearing them
        // here means only one capture can be live at a time, and it sees only lines written since
        // it was made.
        s_lines.clear();
        s_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture() { qInstallMessageHandler(s_previous); }
    Q_DISABLE_COPY_MOVE(LogCapture)

    int count(const QString& line) const { return int(s_lines.count(line)); }
    int countContaining(const QString& part) const
    {
        return int(std::count_if(s_lines.cbegin(), s_lines.cend(),
                                 [&](const QString& line) { return line.contains(part); }));
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        s_lines.append(message);
        // Each line is passed on to the handler installed before, so it still shows in the test
        // output.
        s_previous(type, context, message);
    }

    static inline QStringList s_lines;
    static inline QtMessageHandler s_previous = nullptr;
};

// A started server on the test's port with spies on its signals.
struct Server
{
    Server()
    {
        server.address = QHostAddress(QHostAddress::LocalHost);
        // ipcPort() reads the port that initTestCase put into the environment.
        server.port = ipcPort();
    }

    // Reads the SocketDescriptor argument of the newest sigClientConnected. That id is what
    // sendMessage and closeClient take.
    SocketDescriptor lastConnected() const { return connected.constLast().at(0).value<SocketDescriptor>(); }
    QStringList texts() const
    {
        QStringList result;
        for (const QList<QVariant>& arguments : messages)
            result.append(arguments.at(1).toString());
        return result;
    }

    IpcTcpServer server;
    QSignalSpy connected{&server, &IpcTcpServer::sigClientConnected};
    QSignalSpy messages{&server, &IpcTcpServer::sigMessageReceived};
    QSignalSpy disconnected{&server, &IpcTcpServer::sigClientDisconnected};
};

// A client with spies on its signals.
struct Client
{
    bool connectAndWait()
    {
        client.connectToServer();
        // True only once exactly one onIpcConnected has arrived within qWaitFor's default timeout.
        return QTest::qWaitFor([&] { return connected.count() == 1; });
    }

    IpcTcpClient client;
    QSignalSpy connected{&client, &IpcTcpClient::onIpcConnected};
    QSignalSpy messages{&client, &IpcTcpClient::onReceiveMessage};
    QSignalSpy disconnected{&client, &IpcTcpClient::onIpcDisconnected};
};

// Starts the server and connects the client; true once both ends know.
bool startAndConnect(Server& server, Client& client)
{
    // Stops at the first failing step, so a false result does not say which step failed.
    return server.server.start() && client.connectAndWait() &&
           QTest::qWaitFor([&] { return server.connected.count() == 1; });
}

// A plain socket on one end of the channel, writing pieces of bytes so that
// each piece is its own read on the other end: the next piece is written
// only after the other end has handled a read.
class RawPeer final
{
public:
    explicit RawPeer(QTcpSocket* socket) : m_socket(socket) {}
    Q_DISABLE_COPY_MOVE(RawPeer)

    // The other end's socket, whose reads are counted.
    void watch(QTcpSocket* otherEnd)
    {
        // m_socket is the context object, so the counting connection goes away with that socket.
        QObject::connect(otherEnd, &QTcpSocket::readyRead, m_socket, [this] { ++m_reads; });
    }

    bool writePieces(const QByteArrayList& pieces)
    {
        for (const QByteArray& piece : pieces) {
            const int before = m_reads;
            m_socket->write(piece);
            // Waiting for the other end to handle a read keeps pieces from merging. On a timeout,
            // writing stops and the remaining pieces are not sent.
            if (!QTest::qWaitFor([&] { return m_reads > before; }))
                return false;
        }
        return true;
    }

    QTcpSocket& socket() { return *m_socket; }

private:
    QTcpSocket* m_socket;
    int m_reads = 0;
};

// The server-side socket of a connection whose client end is 'clientEnd'.
QTcpSocket* acceptedSocket(const QObject& owner, const QTcpSocket& clientEnd)
{
    const auto sockets = owner.findChildren<QTcpSocket*>();
    for (QTcpSocket* socket : sockets) {
        // The accepted socket's peer port equals the client's local port, which tells it apart
        // from the server's other connections.
        if (socket->peerPort() == clientEnd.localPort())
            return socket;
    }
    return nullptr;
}

// A raw socket connected to 'server' and entered in its table.
std::unique_ptr<RawPeer> connectRaw(Server& server, QTcpSocket& socket)
{
    const int before = server.connected.count();
    socket.connectToHost(QHostAddress::LocalHost, ipcPort());
    // Also waits for the server's own sigClientConnected, so the connection is in the server's
    // table before the test writes.
    if (!socket.waitForConnected() || !QTest::qWaitFor([&] { return server.connected.count() > before; }))
        return nullptr;
    auto peer = std::make_unique<RawPeer>(&socket);
    // Reads are counted on the server's accepted socket, which is what paces writePieces.
    peer->watch(acceptedSocket(server.server, socket));
    return peer;
}

// A raw listening socket in place of the controller, and the connection an
// IpcTcpClient made to it.
struct RawServer
{
    bool listenAndAccept(Client& client)
    {
        // Takes the IPC port itself, so no IpcTcpServer may listen at the same time.
        if (!listener.listen(QHostAddress::LocalHost, ipcPort()))
            return false;
        client.client.connectToServer();
        // Both conditions are needed: the listener must hold the connection and the client must
        // have reported it.
        if (!QTest::qWaitFor(
                [&] { return listener.hasPendingConnections() && client.connected.count() == 1; }))
            return false;
        peer = std::make_unique<RawPeer>(listener.nextPendingConnection());
        // The client's socket is found as its child, and its reads pace the pieces.
        peer->watch(client.client.findChild<QTcpSocket*>());
        return true;
    }

    QTcpServer listener;
    std::unique_ptr<RawPeer> peer;
};

} // namespace

class TestIpcChannel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void portOverride_data();
    void portOverride();
    void exchange();
    void serverSplitsFragments_data();
    void serverSplitsFragments();
    void clientSplitsFragments_data();
    void clientSplitsFragments();
    void interleavedClients();
    void peerClosesMidMessage();
    void serverCapsMessages_data();
    void serverCapsMessages();
    void clientCapsMessages_data();
    void clientCapsMessages();
    void broadcast();
    void startTwice();
    void startFailsOnTakenPort();
    void listensOnLoopbackOnly();
    void sendAfterPeerClose();
    void closeClientWithoutNotify();
    void connectionIdsAreNotReused();
    void serverReceiverClosesDuringRead();
    void clientReceiverClosesDuringRead();
    void textWithNulIsNotSent();
    void refusedConnection();
    void ownerOfTheAcceptingEnd_data();
    void ownerOfTheAcceptingEnd();
    void connectWhileConnecting();
    void lastMessageBeforeCloseArrives();
    void slotsWithoutSocket();
    void clientWaitsForItsWrites();

private:
    void addFragmentRows();
    void addCapRows();
};

void TestIpcChannel::initTestCase()
{
    // Every later test connects through ipcPort(), so the variable must be set here before any of
    // them runs.
    const quint16 port = testsupport::freeTcpPort();
    qputenv(IPC_PORT_ENVIRONMENT_VARIABLE, QByteArray::number(port));
    QCOMPARE(ipcPort(), port);
}

void TestIpcChannel::portOverride_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("port");

    // Only plain decimal digits from 1 to 65535 are accepted. -1 marks values parseIpcPort must
    // reject: zero, out of range, empty, signed, white space, hex and trailing letters.
    QTest::addRow("port") << QByteArray("40123") << 40123;
    QTest::addRow("highest port") << QByteArray("65535") << 65535;
    QTest::addRow("zero") << QByteArray("0") << -1;
    QTest::addRow("too large") << QByteArray("65536") << -1;
    QTest::addRow("far too large") << QByteArray("99999999999999999999") << -1;
    QTest::addRow("empty") << QByteArray() << -1;
    QTest::addRow("sign") << QByteArray("+4000") << -1;
    QTest::addRow("negative") << QByteArray("-4000") << -1;
    QTest::addRow("white space") << QByteArray(" 4000") << -1;
    QTest::addRow("hexadecimal") << QByteArray("0x4000") << -1;
    QTest::addRow("trailing letters") << QByteArray("4000a") << -1;
}

void TestIpcChannel::portOverride()
{
    QFETCH(QByteArray, value);
    QFETCH(int, port);

    const auto parsed = remote::ipc::parseIpcPort(value);
    QCOMPARE(parsed.has_value(), port >= 0);
    if (parsed)
        QCOMPARE(int(*parsed), port);
}

void TestIpcChannel::exchange()
{
    Server server;
    QVERIFY(server.server.start());
    Client client;
    // A client is closed until it connects, and a second connectToServer on an open client returns
    // false.
    QVERIFY(!client.client.isOpen());
    QVERIFY(client.connectAndWait());
    QTRY_COMPARE(server.connected.count(), 1);
    const SocketDescriptor id = server.lastConnected();
    QVERIFY(client.client.isOpen());
    QVERIFY(!client.client.connectToServer());

    // Characters of two to four UTF-8 bytes must come through unchanged in both directions.
    const QString nonAscii = QString::fromUtf8("DEVICE_INFO:{\"user\":\"Zoë 東京 😀\"}");
    QVERIFY(client.client.sendMessage(QStringLiteral("START:1")));
    QVERIFY(client.client.sendMessage(nonAscii));
    QTRY_COMPARE(server.messages.count(), 2);
    QCOMPARE(server.texts(), (QStringList{QStringLiteral("START:1"), nonAscii}));
    QCOMPARE(server.messages.at(0).at(0).value<SocketDescriptor>(), id);

    QVERIFY(server.server.sendMessage(id, nonAscii));
    // An empty text is still a message; a bare NUL arrives as an empty string.
    QVERIFY(server.server.sendMessage(id, QString()));
    QTRY_COMPARE(client.messages.count(), 2);
    QCOMPARE(client.messages.at(0).at(0).toString(), nonAscii);
    QCOMPARE(client.messages.at(1).at(0).toString(), QString());

    // An id with no connection makes sendMessage fail without closing either end.
    QVERIFY(!server.server.sendMessage(id + 1000, QStringLiteral("SHOW:")));
    QCOMPARE(server.disconnected.count(), 0);
    QCOMPARE(client.disconnected.count(), 0);
}

void TestIpcChannel::addFragmentRows()
{
    QTest::addColumn<QByteArrayList>("pieces");
    QTest::addColumn<QStringList>("expected");

    // Each row lists pieces written as separate reads and the messages expected. The same rows
    // test both ends.
    QTest::addRow("half a message") << QByteArrayList{"STATUS:{\"state\":", bytes("2}\0")}
                                    << QStringList{"STATUS:{\"state\":2}"};
    // A split inside a UTF-8 sequence must be joined before decoding, so é arrives whole.
    QTest::addRow("split inside a two-byte character")
        << QByteArrayList{"DEVICE_INFO:caf\xC3", bytes("\xA9\0")}
        << QStringList{QString::fromUtf8("DEVICE_INFO:café")};
    QTest::addRow("split inside a four-byte character")
        << QByteArrayList{"X:\xF0\x9F", bytes("\x98\x80\0")} << QStringList{QString::fromUtf8("X:😀")};
    QTest::addRow("two messages in one write")
        << QByteArrayList{bytes("SHOW:\0CLOSE:now\0")} << QStringList{"SHOW:", "CLOSE:now"};
    QTest::addRow("end of one and start of the next in one write")
        << QByteArrayList{"A:1", bytes("\0B:"), bytes("2\0")} << QStringList{"A:1", "B:2"};
    QTest::addRow("NUL alone in its read") << QByteArrayList{"A:1", bytes("\0")} << QStringList{"A:1"};
    // Two NULs in a row give an empty message between the two texts.
    QTest::addRow("two NULs give an empty message")
        << QByteArrayList{bytes("A:1\0\0B:2\0")} << QStringList{"A:1", "", "B:2"};
    QTest::addRow("NUL as the very first byte") << QByteArrayList{bytes("\0A\0")} << QStringList{"", "A"};
    // A byte that is not valid UTF-8 becomes U+FFFD, and the message is still delivered.
    QTest::addRow("invalid UTF-8 is replaced")
        << QByteArrayList{bytes("X:\xFF!\0")}
        << QStringList{QStringLiteral("X:") + QChar(0xFFFD) + QLatin1Char('!')};
    QByteArrayList byteByByte;
    // The loop covers every byte, including the final NUL, giving one piece per byte.
    for (const char c : bytes("STATUS:\xC3\xBC\0"))
        byteByByte.append(QByteArray(1, c));
    QTest::addRow("byte by byte") << byteByByte << QStringList{QString::fromUtf8("STATUS:ü")};
}

void TestIpcChannel::serverSplitsFragments_data()
{
    addFragmentRows();
}

void TestIpcChannel::serverSplitsFragments()
{
    QFETCH(QByteArrayList, pieces);
    QFETCH(QStringList, expected);

    Server server;
    QVERIFY(server.server.start());
    QTcpSocket socket;
    const auto peer = connectRaw(server, socket);
    QVERIFY(peer);
    QVERIFY(peer->writePieces(pieces));
    QTRY_COMPARE(server.texts(), expected);
    // Fragmented input must not be taken for an error that closes the connection.
    QCOMPARE(server.disconnected.count(), 0);
}

void TestIpcChannel::clientSplitsFragments_data()
{
    addFragmentRows();
}

void TestIpcChannel::clientSplitsFragments()
{
    QFETCH(QByteArrayList, pieces);
    QFETCH(QStringList, expected);

    Client client;
    RawServer server;
    QVERIFY(server.listenAndAccept(client));
    QVERIFY(server.peer->writePieces(pieces));
    QStringList received;
    QTRY_COMPARE(client.messages.count(), expected.size());
    for (const QList<QVariant>& arguments : qAsConst(client.messages))
        received.append(arguments.at(0).toString());
    QCOMPARE(received, expected);
    QCOMPARE(client.disconnected.count(), 0);
}

void TestIpcChannel::interleavedClients()
{
    Server server;
    QVERIFY(server.server.start());
    QTcpSocket socketA;
    const auto a = connectRaw(server, socketA);
    QVERIFY(a);
    const SocketDescriptor idA = server.lastConnected();
    QTcpSocket socketB;
    const auto b = connectRaw(server, socketB);
    QVERIFY(b);
    const SocketDescriptor idB = server.lastConnected();

    // Each connection has its own buffer. Halves from A and B interleave, yet each message joins
    // only its own connection's bytes, and messages are reported in the order they complete.
    QVERIFY(a->writePieces({"STATUS:first half"}));
    QVERIFY(b->writePieces({"STATUS:other "}));
    QVERIFY(b->writePieces({bytes("client\0STATUS:b")}));
    QVERIFY(a->writePieces({bytes(" second half\0")}));
    QVERIFY(b->writePieces({bytes("2\0")}));

    QTRY_COMPARE(server.messages.count(), 3);
    // B's first message ends before A's, so it is delivered first.
    const QList<QPair<SocketDescriptor, QString>> expected = {
        {idB, QStringLiteral("STATUS:other client")},
        {idA, QStringLiteral("STATUS:first half second half")},
        {idB, QStringLiteral("STATUS:b2")},
    };
    for (int i = 0; i < expected.size(); ++i) {
        QCOMPARE(server.messages.at(i).at(0).value<SocketDescriptor>(), expected.at(i).first);
        QCOMPARE(server.messages.at(i).at(1).toString(), expected.at(i).second);
    }
}

void TestIpcChannel::peerClosesMidMessage()
{
    Server server;
    QVERIFY(server.server.start());
    QTcpSocket socket;
    const auto peer = connectRaw(server, socket);
    QVERIFY(peer);
    const SocketDescriptor id = server.lastConnected();

    // An unfinished message is dropped when the peer closes; it is never delivered.
    QVERIFY(peer->writePieces({"STATUS:unfini"}));
    socket.disconnectFromHost();
    QTRY_COMPARE(server.disconnected.count(), 1);
    QCOMPARE(server.disconnected.at(0).at(0).value<SocketDescriptor>(), id);
    QVERIFY(!server.server.sendMessage(id, QStringLiteral("SHOW:")));
    // Running pending events shows that no second sigClientDisconnected follows the failed send.
    QCoreApplication::processEvents();
    QCOMPARE(server.disconnected.count(), 1);
    QCOMPARE(server.messages.count(), 0);
}

void TestIpcChannel::addCapRows()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<int>("pieceSize");
    QTest::addColumn<bool>("passes");

    // CAP - 1 bytes plus a NUL is the largest message that passes. CAP bytes without a NUL close
    // the connection, and so does adding the NUL after them, even within the same piece.
    const QByteArray underCap = QByteArray(CAP - 1, 'a') + bytes("\0");
    QTest::addRow("just under the cap") << underCap << int(underCap.size()) << true;
    // 4 KiB pieces spread the bytes over several reads, so the limit must hold across reads and
    // not only within one.
    QTest::addRow("just under the cap, in 4 KiB pieces") << underCap << 4096 << true;
    QTest::addRow("at the cap without NUL") << QByteArray(CAP, 'a') << CAP << false;
    QTest::addRow("at the cap, in 4 KiB pieces") << QByteArray(CAP, 'a') << 4096 << false;
    QTest::addRow("at the cap with its NUL") << QByteArray(CAP, 'a') + bytes("\0") << CAP + 1 << false;
    QTest::addRow("over the cap") << QByteArray(CAP + 300000, 'a') << CAP + 300000 << false;
}

void TestIpcChannel::serverCapsMessages_data()
{
    addCapRows();
}

void TestIpcChannel::serverCapsMessages()
{
    QFETCH(QByteArray, stream);
    QFETCH(int, pieceSize);
    QFETCH(bool, passes);

    Server server;
    QVERIFY(server.server.start());
    QTcpSocket socket;
    const auto peer = connectRaw(server, socket);
    QVERIFY(peer);
    const SocketDescriptor id = server.lastConnected();
    const LogCapture log;

    for (int at = 0; at < stream.size(); at += pieceSize)
        socket.write(stream.mid(at, pieceSize));
    if (passes) {
        QTRY_COMPARE(server.messages.count(), 1);
        // The message arrives whole, and a following message still gets through on the same
        // connection.
        QCOMPARE(server.texts().constFirst().size(), CAP - 1);
        socket.write(bytes("SHOW:\0"));
        QTRY_COMPARE(server.messages.count(), 2);
        QCOMPARE(server.disconnected.count(), 0);
        QCOMPARE(log.countContaining(QStringLiteral("without a message end")), 0);
    } else {
        QTRY_COMPARE(server.disconnected.count(), 1);
        QCOMPARE(server.disconnected.at(0).at(0).value<SocketDescriptor>(), id);
        // The server closes its end, so the raw socket sees the connection drop.
        QTRY_COMPARE(socket.state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(server.messages.count(), 0);
        QCOMPARE(log.countContaining(QStringLiteral("without a message end")), 1);
        // The log line names the connection's id and CAP bytes, even for the stream far over the
        // cap.
        QCOMPARE(log.count(
                     QStringLiteral("IpcTcpServer: client %1 sent %2 bytes without a message end, closing it")
                         .arg(id)
                         .arg(CAP)),
                 1);
    }
}

void TestIpcChannel::clientCapsMessages_data()
{
    addCapRows();
}

void TestIpcChannel::clientCapsMessages()
{
    QFETCH(QByteArray, stream);
    QFETCH(int, pieceSize);
    QFETCH(bool, passes);

    Client client;
    RawServer server;
    QVERIFY(server.listenAndAccept(client));
    QTcpSocket& socket = server.peer->socket();
    const LogCapture log;

    for (int at = 0; at < stream.size(); at += pieceSize)
        socket.write(stream.mid(at, pieceSize));
    if (passes) {
        QTRY_COMPARE(client.messages.count(), 1);
        QCOMPARE(client.messages.at(0).at(0).toString().size(), CAP - 1);
        socket.write(bytes("SHOW:\0"));
        QTRY_COMPARE(client.messages.count(), 2);
        QCOMPARE(client.disconnected.count(), 0);
        QCOMPARE(log.countContaining(QStringLiteral("without a message end")), 0);
    } else {
        QTRY_COMPARE(client.disconnected.count(), 1);
        QTRY_COMPARE(socket.state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(client.messages.count(), 0);
        QCOMPARE(log.countContaining(QStringLiteral("without a message end")), 1);
        QCOMPARE(
            log.count(
                QStringLiteral(
                    "IpcTcpClient: the server sent %1 bytes without a message end, closing the connection")
                    .arg(CAP)),
            1);
        // After closing over an oversized message, the client refuses to send.
        QVERIFY(!client.client.sendMessage(QStringLiteral("STATUS:1")));
    }
}

void TestIpcChannel::broadcast()
{
    Server server;
    QVERIFY(server.server.start());
    // broadcastMessage returns how many clients it wrote to, which is 0 with none connected.
    QCOMPARE(server.server.broadcastMessage(QStringLiteral("CLOSE:")), 0);

    Client clients[3];
    for (Client& client : clients)
        QVERIFY(client.connectAndWait());
    QTRY_COMPARE(server.connected.count(), 3);

    clients[1].client.closeConnection();
    QTRY_COMPARE(server.disconnected.count(), 1);
    // The closed client no longer counts, so two of the three get the message.
    QCOMPARE(server.server.broadcastMessage(QStringLiteral("CLOSE:all")), 2);
    QTRY_COMPARE(clients[0].messages.count(), 1);
    QTRY_COMPARE(clients[2].messages.count(), 1);
    QCOMPARE(clients[0].messages.at(0).at(0).toString(), QStringLiteral("CLOSE:all"));
    QCOMPARE(clients[1].messages.count(), 0);
}

void TestIpcChannel::startTwice()
{
    const LogCapture log;
    Server server;
    QVERIFY(server.server.start());
    // A second start on a running server returns true and logs the listening line only once.
    QVERIFY(server.server.start());
    QCOMPARE(log.count(QStringLiteral("Remoting IPC server is listening on port %1").arg(ipcPort())), 1);

    Client client;
    QVERIFY(client.connectAndWait());
    QTRY_COMPARE(server.connected.count(), 1);
    QCoreApplication::processEvents();
    // After pending events run, one client still gives one connection, and no slot reports a dead
    // socket.
    QCOMPARE(server.connected.count(), 1);
    QCOMPARE(log.count(QStringLiteral("IpcTcpServer::incomingConnection: socket dead")), 0);
}

void TestIpcChannel::startFailsOnTakenPort()
{
    QTcpServer taken;
    // Port 0 lets the system pick a free port, which this listener then holds.
    QVERIFY(taken.listen(QHostAddress::LocalHost, 0));
    const LogCapture log;
    IpcTcpServer server;
    server.address = QHostAddress(QHostAddress::LocalHost);
    server.port = taken.serverPort();
    QVERIFY(!server.start());
    // The log carries Qt's socket error text after the fixed prefix.
    QCOMPARE(
        log.count(QStringLiteral("Remoting IPC server not started: The bound address is already in use")), 1);
}

// A server the owner set up without an address is out of reach from other
// machines.
void TestIpcChannel::listensOnLoopbackOnly()
{
    QHostAddress outside;
    const auto addresses = QNetworkInterface::allAddresses();
    for (const QHostAddress& address : addresses) {
        // The last non-loopback IPv4 address found is used to reach the server from outside
        // loopback.
        if (!address.isLoopback() && address.protocol() == QAbstractSocket::IPv4Protocol)
            outside = address;
    }
    if (outside.isNull()) {
        QTest::qSkip("this machine has no address but loopback", __FILE__, __LINE__);
        return;
    }
    IpcTcpServer server;
    // address keeps its default value here, and the server must still accept on loopback alone.
    server.port = ipcPort();
    QVERIFY(server.start());

    QTcpSocket fromOutside;
    fromOutside.connectToHost(outside, ipcPort());
    // The outside address is refused within 5 seconds, while the same port answers on loopback.
    QVERIFY(!fromOutside.waitForConnected(5000));
    QCOMPARE(fromOutside.error(), QAbstractSocket::ConnectionRefusedError);
    QTcpSocket local;
    local.connectToHost(QHostAddress::LocalHost, ipcPort());
    QVERIFY(local.waitForConnected(5000));
}

void TestIpcChannel::sendAfterPeerClose()
{
    Server server;
    Client client;
    QVERIFY(startAndConnect(server, client));
    const SocketDescriptor id = server.lastConnected();

    const LogCapture log;
    client.client.closeConnection();
    // closeConnection emits onIpcDisconnected before it returns, since the count is checked
    // without waiting.
    QCOMPARE(client.disconnected.count(), 1);
    QCOMPARE(log.count(QStringLiteral("connection is closed.")), 1);
    QTRY_COMPARE(server.disconnected.count(), 1);
    QCOMPARE(server.disconnected.at(0).at(0).value<SocketDescriptor>(), id);
    QVERIFY(!server.server.sendMessage(id, QStringLiteral("SHOW:")));
    QCOMPARE(server.server.broadcastMessage(QStringLiteral("SHOW:")), 0);

    // Closing is final for the client too.
    QVERIFY(!client.client.sendMessage(QStringLiteral("STATUS:1")));
    // connectToServer returns true and logs one attempt, but a closed client opens no new
    // connection.
    QVERIFY(client.client.connectToServer());
    QCOMPARE(log.count(QStringLiteral("Try to open ipc connection")), 1);
    QVERIFY(!client.client.isOpen());
    QCOMPARE(client.connected.count(), 1);
}

void TestIpcChannel::closeClientWithoutNotify()
{
    Server server;
    Client client;
    QVERIFY(startAndConnect(server, client));
    const SocketDescriptor id = server.lastConnected();

    // With false, the client's end closes but the server emits no sigClientDisconnected. Closing
    // the same id again with true emits nothing either, since the connection is already gone.
    server.server.closeClient(id, false);
    QTRY_COMPARE(client.disconnected.count(), 1);
    QCOMPARE(server.disconnected.count(), 0);
    QVERIFY(!server.server.sendMessage(id, QStringLiteral("SHOW:")));
    server.server.closeClient(id, true);
    QCOMPARE(server.disconnected.count(), 0);
}

// Linux gives the next connection the descriptor number of one just closed; a
// message for the old viewer must still go nowhere.
void TestIpcChannel::connectionIdsAreNotReused()
{
    Server server;
    QVERIFY(server.server.start());
    QList<SocketDescriptor> ids;
    // Each round connects, has the server close it and waits until the socket is unconnected, so
    // the next connection can reuse the descriptor number.
    for (int round = 0; round < 3; ++round) {
        QTcpSocket socket;
        QVERIFY(connectRaw(server, socket));
        ids.append(server.lastConnected());
        server.server.closeClient(ids.constLast(), true);
        QTRY_COMPARE(socket.state(), QAbstractSocket::UnconnectedState);
    }
    QTcpSocket socket;
    QVERIFY(connectRaw(server, socket));
    const SocketDescriptor current = server.lastConnected();
    // The new connection's id differs from every closed one, and messages to the closed ids are
    // refused.
    QVERIFY(!ids.contains(current));
    for (const SocketDescriptor old : qAsConst(ids))
        QVERIFY(!server.server.sendMessage(old, QStringLiteral("AUTH:secret")));
    QVERIFY(server.server.sendMessage(current, QStringLiteral("SHOW:")));
    // Six bytes: five for SHOW: and one for its NUL.
    QTRY_COMPARE(socket.bytesAvailable(), qint64(6));
    QCOMPARE(socket.readAll(), bytes("SHOW:\0"));
}

// A receiver may close the connection while later messages of the same read
// are still waiting; they must not be delivered, and nothing may touch the
// connection's freed state.
void TestIpcChannel::serverReceiverClosesDuringRead()
{
    Server server;
    QVERIFY(server.server.start());
    QTcpSocket socket;
    QVERIFY(connectRaw(server, socket));
    // The receiver closes on the first message, so the second complete message from the same write
    // must then be dropped.
    connect(&server.server, &IpcTcpServer::sigMessageReceived, this,
            [&](SocketDescriptor id, const QString&) { server.server.closeClient(id, true); });
    // One write carries two full messages and a partial one.
    socket.write(bytes("CLOSE:\0SHOW:\0unfinished"));
    QTRY_COMPARE(server.disconnected.count(), 1);
    QCOMPARE(server.texts(), QStringList{QStringLiteral("CLOSE:")});
    QTRY_COMPARE(socket.state(), QAbstractSocket::UnconnectedState);
}

void TestIpcChannel::clientReceiverClosesDuringRead()
{
    Client client;
    RawServer server;
    QVERIFY(server.listenAndAccept(client));
    // The same rule holds on the client: closing inside the handler stops delivery after the first
    // message.
    connect(&client.client, &IpcTcpClient::onReceiveMessage, this, [&] { client.client.closeConnection(); });
    server.peer->socket().write(bytes("CLOSE:\0SHOW:\0unfinished"));
    QTRY_COMPARE(client.disconnected.count(), 1);
    QCOMPARE(client.messages.count(), 1);
}

// A payload that came from elsewhere (JSON may carry \u0000) must not end the
// frame early and smuggle a second command to the other end.
void TestIpcChannel::textWithNulIsNotSent()
{
    Server server;
    Client client;
    QVERIFY(startAndConnect(server, client));
    const SocketDescriptor id = server.lastConnected();
    // QChar(0) inside the text would end the frame after STATUS:x and turn CLOSE: into a second
    // message.
    const QString forged = QStringLiteral("STATUS:x") + QChar(0) + QStringLiteral("CLOSE:");

    const LogCapture log;
    // A refused send returns false and writes nothing, and a clean send right after on the same
    // connection still works.
    QVERIFY(!client.client.sendMessage(forged));
    QVERIFY(client.client.sendMessage(QStringLiteral("STATUS:1")));
    QVERIFY(!server.server.sendMessage(id, forged));
    QCOMPARE(server.server.broadcastMessage(forged), 0);
    QVERIFY(server.server.sendMessage(id, QStringLiteral("SHOW:")));
    // One refusal line each for the client send, the server send and the broadcast, with one
    // client connected.
    QCOMPARE(log.count(NUL_REFUSED), 3);

    QTRY_COMPARE(server.messages.count(), 1);
    QTRY_COMPARE(client.messages.count(), 1);
    QCOMPARE(server.texts(), QStringList{QStringLiteral("STATUS:1")});
    QCOMPARE(client.messages.at(0).at(0).toString(), QStringLiteral("SHOW:"));
}

void TestIpcChannel::refusedConnection()
{
    const LogCapture log;
    Client client;
    // With no listener, connectToServer still returns true; the refusal arrives later as
    // onIpcDisconnected.
    QVERIFY(client.client.connectToServer());
    QTRY_COMPARE(client.disconnected.count(), 1);
    QCOMPARE(log.count(QStringLiteral("connection is closed.")), 1);
    QCOMPARE(client.connected.count(), 0);

    // A refused client stays closed: no socket, no new attempt.
    Server server;
    QVERIFY(server.server.start());
    // After a refused attempt the client stays closed, even though a server now listens.
    QVERIFY(client.client.connectToServer());
    QVERIFY(!client.client.sendMessage(QStringLiteral("STATUS:1")));
    QVERIFY(!client.client.isOpen());
    Client other;
    QVERIFY(other.connectAndWait());
    QTRY_COMPARE(server.connected.count(), 1);
    QCoreApplication::processEvents();
    // Only 'other' reached the server, and the refused client was not reported closed a second
    // time.
    QCOMPARE(server.connected.count(), 1);
    QCOMPARE(client.disconnected.count(), 1);
}

void TestIpcChannel::ownerOfTheAcceptingEnd_data()
{
    // otherUser runs the listener as user 65534. listenAfter makes this test listen on the port
    // itself once the listener has accepted.
    QTest::addColumn<bool>("otherUser");
    QTest::addColumn<bool>("listenAfter");
    QTest::addColumn<QString>("refusal");

    QTest::addRow("own listener gone after accepting") << false << false << QString();
    QTest::addRow("another user accepted, this user listens now")
        << true << true << QStringLiteral("(it belongs to user 65534)");
}

// Whoever listens on the port by the time the client looks may not be who
// accepted its connection: the client asks who owns the other end.
void TestIpcChannel::ownerOfTheAcceptingEnd()
{
    QFETCH(bool, otherUser);
    QFETCH(bool, listenAfter);
    QFETCH(QString, refusal);
    // Switching to another user with setpriv needs root, so that row is skipped otherwise.
    if (otherUser && ::geteuid() != 0) {
        QTest::qSkip("running a listener as another user needs root", __FILE__, __LINE__);
        return;
    }

    const LogCapture log;
    // The listener helper gets the port and 'once'. It prints 'listening' when ready and
    // 'accepted' once it takes a connection.
    const QStringList arguments{QString::number(ipcPort()), QStringLiteral("once")};
    QProcess listener;
    if (otherUser) {
        listener.start(QStringLiteral("setpriv"),
                       QStringList{QStringLiteral("--reuid"), QStringLiteral("65534"),
                                   QStringLiteral("--regid"), QStringLiteral("65534"),
                                   QStringLiteral("--clear-groups"), QStringLiteral(IPC_LISTENER)} +
                           arguments);
    } else {
        listener.start(QStringLiteral(IPC_LISTENER), arguments);
    }
    QVERIFY(listener.waitForReadyRead());
    // Reading its first line makes sure it listens before the client connects.
    QCOMPARE(listener.readLine(), QByteArray("listening\n"));

    Client client;
    QVERIFY(client.client.connectToServer());
    // Waiting outside the event loop: the client looks only once the listener has gone.
    QVERIFY(listener.waitForReadyRead());
    QCOMPARE(listener.readLine(), QByteArray("accepted\n"));
    QTcpServer own;
    // Now the port is held by this user, yet the client must refuse, because the end it connected
    // to belongs to user 65534.
    if (listenAfter)
        QVERIFY(own.listen(QHostAddress::LocalHost, ipcPort()));

    // Exactly one outcome is reported: connected or disconnected, never both.
    QTRY_COMPARE(client.connected.count() + client.disconnected.count(), 1);
    QCOMPARE(client.connected.count(), refusal.isEmpty() ? 1 : 0);
    QCOMPARE(log.countContaining(QStringLiteral("is not the controller of this user")),
             refusal.isEmpty() ? 0 : 1);
    if (!refusal.isEmpty())
        QCOMPARE(log.countContaining(refusal), 1);
    // The listener is killed in every row so the port is free for what follows.
    listener.kill();
    QVERIFY(listener.waitForFinished());
}

void TestIpcChannel::connectWhileConnecting()
{
    Server server;
    QVERIFY(server.server.start());
    Client client;
    QVERIFY(client.client.connectToServer());
    // A second call while the first is still connecting returns true without opening a second
    // connection.
    QVERIFY(client.client.connectToServer());
    QTRY_COMPARE(client.connected.count(), 1);
    QTRY_COMPARE(server.connected.count(), 1);
    QVERIFY(client.client.sendMessage(QStringLiteral("STATUS:1")));
    QTRY_COMPARE(server.messages.count(), 1);
    QCOMPARE(client.disconnected.count(), 0);
}

// The last word before a close (the viewer's goodbye, the controller's
// dismissal) reaches the other end.
void TestIpcChannel::lastMessageBeforeCloseArrives()
{
    Server server;
    Client client;
    QVERIFY(startAndConnect(server, client));
    QVERIFY(server.server.sendMessage(server.lastConnected(), QStringLiteral("CLOSE:")));
    // Closing without notice right after sending still delivers CLOSE: before the client sees the
    // disconnect.
    server.server.closeClient(server.lastConnected(), false);
    QTRY_COMPARE(client.disconnected.count(), 1);
    QCOMPARE(client.messages.count(), 1);

    Client leaving;
    QVERIFY(leaving.connectAndWait());
    QTRY_COMPARE(server.connected.count(), 2);
    QVERIFY(leaving.client.sendMessage(QStringLiteral("ABOUT_TO_CLOSE:")));
    // A client that closes right after sending still delivers its last message. The server's
    // single disconnect comes from this client, since the first close gave no notice.
    leaving.client.closeConnection();
    QTRY_COMPARE(server.disconnected.count(), 1);
    QCOMPARE(server.texts(), QStringList{QStringLiteral("ABOUT_TO_CLOSE:")});
}

void TestIpcChannel::slotsWithoutSocket()
{
    IpcTcpServer server;
    // The slots are called directly with no socket behind them. ignoreMessage both hides each
    // debug line and fails the test if the line is not written.
    QTest::ignoreMessage(QtDebugMsg, "IpcTcpServer::incomingConnection: socket dead");
    server.onIncomingConnection();
    QTest::ignoreMessage(QtDebugMsg, "IpcTcpServer::incomingData: socket dead");
    server.onIncomingData();
    QTest::ignoreMessage(QtDebugMsg, "IpcTcpServer::closeConnection: socket already dead");
    server.onCloseConnection();
    const LogCapture log;
    // A socket error reported with no socket writes no line naming IpcTcpServer.
    server.onClientSocketError(QAbstractSocket::RemoteHostClosedError);
    QCOMPARE(log.countContaining(QStringLiteral("IpcTcpServer")), 0);
}

// The viewer flushes its last messages this way before it exits.
void TestIpcChannel::clientWaitsForItsWrites()
{
    Server server;
    Client client;
    QVERIFY(startAndConnect(server, client));
    // With nothing queued, waiting returns true at once, even with a zero timeout.
    QVERIFY(client.client.waitForBytesWritten(std::chrono::milliseconds(0)));

    // A 256 Ki-character message makes the wait cover real writes, and it must still arrive as one
    // message.
    const QString large(256 * 1024, QLatin1Char('x'));
    QVERIFY(client.client.sendMessage(large));
    QVERIFY(client.client.waitForBytesWritten(std::chrono::milliseconds(5000)));
    QTRY_COMPARE(server.messages.count(), 1);
    QCOMPARE(server.texts(), QStringList{large});

    server.server.closeClient(server.lastConnected(), false);
    QVERIFY(client.disconnected.wait());
    // Once the server has closed the connection, waiting for writes returns false.
    QVERIFY(!client.client.waitForBytesWritten(std::chrono::milliseconds(5000)));
}

KESTRANE_TEST_MAIN(TestIpcChannel)
#include "tst_ipcchannel.moc"
