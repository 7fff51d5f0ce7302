/*
 * Runs MessageServer on a socket in a temporary folder and talks to it with QLocalSocket on the
 * same thread, so every wait must spin the event loop. Each frame read from a connection goes to
 * the handler, and the server answers each one with an acknowledgement that carries the tag and
 * the handler's boolean result. Broken or stalled connections are closed with a warning while the
 * server keeps accepting new ones. A stale file at the socket path is replaced, and sendFrame
 * reports NoListener when no server exists.
 */
#include "platform/instance/messageclient.h"
#include "platform/instance/messageserver.h"
#include "tests/support/testmain.h"

#include <QFile>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QTemporaryDir>

using platform::instance::encodeAck;
using platform::instance::encodeFrame;
using platform::instance::Frame;
using platform::instance::MessageServer;

namespace {

// A server whose handler takes frames with tag 1 and records them.
class Fixture final
{
public:
    Fixture()
        : server(
              [this](const Frame& frame) {
                  received.append(frame);
                  return frame.tag == 1;
              },
              nullptr)
    {
        path = dir.filePath(QStringLiteral("app.socket"));
    }
    // The handler captures this, so a copy or a move would leave it writing into the old object.
    Q_DISABLE_COPY_MOVE(Fixture)

    QTemporaryDir dir;
    QString path;
    QVector<Frame> received;
    // received is declared before server, so it is built before, and destroyed after, the server
    // whose handler appends to it.
    MessageServer server;
};

// Reads exactly <size> bytes while the event loop runs, or what came in time.
QByteArray readExactly(QLocalSocket& socket, int size)
{
    QByteArray data;
    // Thirty seconds bound the wait; on timeout the short result makes the caller's comparison
    // fail instead of hanging the test.
    QDeadlineTimer deadline(30000);
    while (data.size() < size && !deadline.hasExpired()) {
        data += socket.read(size - data.size());
        if (data.size() < size)
            QTest::qWait(10);
    }
    return data;
}

} // namespace

class TestMessageServer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void acknowledgesEachFrame();
    void dropsBrokenStreamAndKeepsServing();
    void dropsIdleConnection();
    void replacesLeftoverFile();
    void nobodyListening();
};

void TestMessageServer::acknowledgesEachFrame()
{
    Fixture fixture;
    QVERIFY(fixture.server.listen(fixture.path));
    QLocalSocket socket;
    socket.connectToServer(fixture.path);
    QVERIFY(socket.waitForConnected());
    // Three frames in one write; an unknown tag is answered "not handled".
    socket.write(encodeFrame({1, Frame::Kind::Word, 1, {}}) + encodeFrame({7, Frame::Kind::Word, 2, {}}) +
                 encodeFrame({1, Frame::Kind::Data, 8, "link"}));
    // Each acknowledgement is five bytes, so three frames give 15 bytes.
    QCOMPARE(readExactly(socket, 15), encodeAck(1, true) + encodeAck(7, false) + encodeAck(1, true));
    QCOMPARE(fixture.received.size(), 3);
    QCOMPARE(fixture.received.at(2).data, QByteArray("link"));
}

void TestMessageServer::dropsBrokenStreamAndKeepsServing()
{
    Fixture fixture;
    QVERIFY(fixture.server.listen(fixture.path));
    QLocalSocket hostile;
    hostile.connectToServer(fixture.path);
    QVERIFY(hostile.waitForConnected());
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("^Single-instance connection dropped")));
    Frame huge{1, Frame::Kind::Data, 8, {}};
    // Byte 9 is the most significant byte of the big-endian length.
    QByteArray header = encodeFrame(huge);
    header[9] = char(0x7f); // claims almost 2 GiB of data
    hostile.write(header);
    // The server must close the connection without waiting for the claimed data, and the handler
    // must never see the frame.
    QTRY_COMPARE_WITH_TIMEOUT(hostile.state(), QLocalSocket::UnconnectedState, 30000);
    QVERIFY(fixture.received.isEmpty());

    // A fresh client shows that the listener survived the dropped connection.
    QLocalSocket next;
    next.connectToServer(fixture.path);
    QVERIFY(next.waitForConnected());
    next.write(encodeFrame({1, Frame::Kind::Word, 1, {}}));
    QCOMPARE(readExactly(next, 5), encodeAck(1, true));
}

void TestMessageServer::dropsIdleConnection()
{
    Fixture fixture;
    QVERIFY(fixture.server.listen(fixture.path));
    QLocalSocket slow;
    slow.connectToServer(fixture.path);
    QVERIFY(slow.waitForConnected());
    QTest::ignoreMessage(QtWarningMsg, "Single-instance connection idle for too long, closing it");
    // Six bytes are only part of a header, so no frame completes and only the server's idle
    // timeout can close the connection.
    slow.write(encodeFrame({1, Frame::Kind::Word, 1, {}}).left(6));
    QTRY_COMPARE_WITH_TIMEOUT(slow.state(), QLocalSocket::UnconnectedState, 30000);
    QVERIFY(fixture.received.isEmpty());
}

void TestMessageServer::replacesLeftoverFile()
{
    Fixture fixture;
    {
        // What a killed instance leaves behind.
        QFile leftover(fixture.path);
        QVERIFY(leftover.open(QIODevice::WriteOnly));
    }
    // listen must succeed over the plain file, and the new socket must give group and others no
    // read or write access.
    QVERIFY2(fixture.server.listen(fixture.path), qPrintable(fixture.server.errorString()));
    QCOMPARE(QFile::permissions(fixture.path) &
                 (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup | QFile::WriteGroup),
             QFile::Permissions());
}

void TestMessageServer::nobodyListening()
{
    QTemporaryDir dir;
    // Short timeouts keep the test fast when nothing is at the path.
    const platform::instance::SendTimeouts quick{std::chrono::milliseconds(200),
                                                 std::chrono::milliseconds(200)};
    QCOMPARE(platform::instance::sendFrame(dir.filePath(QStringLiteral("none.socket")),
                                           {1, Frame::Kind::Word, 1, {}}, quick),
             platform::instance::SendResult::NoListener);
}

KESTRANE_TEST_MAIN(TestMessageServer)
#include "tst_messageserver.moc"
