/*
 * Tests how IpcFrameBuffer cuts a NUL-terminated byte stream into UTF-8-decoded messages, how it
 * enforces a per-message length limit, and how writeIpcFrame puts text on the wire. The split and
 * limit tests are data-driven: each row feeds bytes into a buffer through append. The drain helper
 * then pulls messages through takeMessage until none is left. Overflow is tracked as state that
 * stays set until clear resets it, and the tests check it with overflowed.
 */
#include "common/ipc/ipcframebuffer.h"
#include "tests/support/testmain.h"

#include <QBuffer>

using remote::ipc::IpcFrameBuffer;

namespace {

// N counts the NUL the compiler adds after a literal, so N - 1 keeps embedded NULs and drops only
// that last one. For example, bytes("A\0") has N = 3 and gives the two bytes 'A' and NUL, where a
// plain C-string constructor would stop at the first NUL.
template <int N> QByteArray bytes(const char (&text)[N])
{
    return QByteArray(text, N - 1);
}

// Stops at the first empty result from takeMessage, so it returns every finished message in
// arrival order and leaves unfinished bytes in the buffer.
QStringList drain(IpcFrameBuffer& buffer)
{
    QStringList messages;
    while (const auto message = buffer.takeMessage())
        messages.append(*message);
    return messages;
}

} // namespace

class TestIpcFrameBuffer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void split_data();
    void split();
    void limit_data();
    void limit();
    void clearAfterOverflow();
    void writeFrame_data();
    void writeFrame();
};

void TestIpcFrameBuffer::split_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QStringList>("messages");

    QTest::addRow("one message") << bytes("STATUS:2\0") << QStringList{"STATUS:2"};
    QTest::addRow("two messages") << bytes("SHOW:\0CLOSE:now\0") << QStringList{"SHOW:", "CLOSE:now"};
    // Each NUL ends one message, so back-to-back NULs give an empty message between them.
    QTest::addRow("two NULs in a row") << bytes("A\0\0B\0") << QStringList{"A", "", "B"};
    QTest::addRow("NUL first") << bytes("\0A\0") << QStringList{"", "A"};
    QTest::addRow("only NULs") << bytes("\0\0\0") << QStringList{"", "", ""};
    // Bytes after the last NUL stay held in the buffer and are not returned as a message.
    QTest::addRow("unfinished tail is held") << bytes("A:1\0B:unfinished") << QStringList{"A:1"};
    QTest::addRow("nothing finished") << bytes("A:1") << QStringList{};
    QTest::addRow("multi-byte characters")
        << bytes("X:caf\xC3\xA9 \xF0\x9F\x98\x80\0") << QStringList{QString::fromUtf8("X:café 😀")};
    // Undecodable bytes come out as U+FFFD replacement characters rather than dropping the
    // message.
    QTest::addRow("invalid UTF-8") << bytes("X:\xC3(\0") << QStringList{QStringLiteral("X:\uFFFD(")};
    const QByteArray broken =
        bytes("\xE2\x82(\xF0\x9F\x98\xC3\xA9\xED\xA0\x80\xF8\x80\xBF\xC0\x80\xF0\x9F\x98\x80");
    // The expected text is QString::fromUtf8 of the same bytes, so the buffer must decode exactly
    // as fromUtf8 does, even when a piece boundary cuts through a sequence.
    QTest::addRow("broken sequences among whole ones")
        << broken + bytes("\0") << QStringList{QString::fromUtf8(broken)};
}

// Every way of cutting the stream into equal pieces gives the same messages,
// taken after each piece as a socket reader does or after all of them.
void TestIpcFrameBuffer::split()
{
    QFETCH(QByteArray, stream);
    QFETCH(QStringList, messages);

    // Sizes run from 1 up to the whole stream; mid clips the last piece. For a 6-byte stream and
    // pieceSize 4, the pieces are 4 and 2 bytes.
    for (int pieceSize = 1; pieceSize <= stream.size(); ++pieceSize) {
        IpcFrameBuffer buffer;
        QStringList received;
        for (int at = 0; at < stream.size(); at += pieceSize) {
            buffer.append(stream.mid(at, pieceSize));
            received += drain(buffer);
        }
        QVERIFY2(received == messages, qPrintable(QStringLiteral("piece size %1").arg(pieceSize)));
        QVERIFY(!buffer.overflowed());

        // Appending every piece before taking anything checks that held-back tails join the same
        // way when no reads happen in between.
        IpcFrameBuffer late;
        for (int at = 0; at < stream.size(); at += pieceSize)
            late.append(stream.mid(at, pieceSize));
        QVERIFY2(drain(late) == messages,
                 qPrintable(QStringLiteral("piece size %1, taken late").arg(pieceSize)));
    }
}

void TestIpcFrameBuffer::limit_data()
{
    QTest::addColumn<QByteArrayList>("pieces");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<bool>("overflowed");

    // The buffers below refuse messages of 8 bytes or more.
    QTest::addRow("just under the limit")
        << QByteArrayList{bytes("1234567\0")} << QStringList{"1234567"} << false;
    QTest::addRow("just under the limit, in pieces")
        << QByteArrayList{"12", "345", "67", bytes("\0")} << QStringList{"1234567"} << false;
    QTest::addRow("the limit counts each message") << QByteArrayList{bytes("1234567\0") + bytes("1234567\0")}
                                                   << QStringList{"1234567", "1234567"} << false;
    // Eight bytes already reach the limit, so overflow is reported before any NUL arrives.
    QTest::addRow("at the limit without NUL") << QByteArrayList{"12345678"} << QStringList{} << true;
    QTest::addRow("at the limit, in pieces") << QByteArrayList{"1234", "5678"} << QStringList{} << true;
    QTest::addRow("at the limit with its NUL")
        << QByteArrayList{bytes("12345678\0")} << QStringList{} << true;
    // Messages completed before the over-long one are still delivered.
    QTest::addRow("messages before the long one are delivered")
        << QByteArrayList{bytes("ab\0cdefghijk")} << QStringList{"ab"} << true;
    // Once overflowed, later bytes are ignored, so the finished "x" message never comes out.
    QTest::addRow("bytes after the overflow are dropped")
        << QByteArrayList{"123456789", bytes("x\0")} << QStringList{} << true;
}

void TestIpcFrameBuffer::limit()
{
    QFETCH(QByteArrayList, pieces);
    QFETCH(QStringList, messages);
    QFETCH(bool, overflowed);

    IpcFrameBuffer buffer(8);
    QStringList received;
    for (const QByteArray& piece : qAsConst(pieces)) {
        buffer.append(piece);
        received += drain(buffer);
    }
    QCOMPARE(received, messages);
    QCOMPARE(buffer.overflowed(), overflowed);
}

void TestIpcFrameBuffer::clearAfterOverflow()
{
    // Five bytes exceed the limit of 4. clear must reset both the flag and the held bytes before
    // "ok" can be read.
    IpcFrameBuffer buffer(4);
    buffer.append("12345");
    QVERIFY(!buffer.takeMessage());
    QVERIFY(buffer.overflowed());
    buffer.clear();
    QVERIFY(!buffer.overflowed());
    buffer.append(bytes("ok\0"));
    QCOMPARE(drain(buffer), QStringList{"ok"});
}

void TestIpcFrameBuffer::writeFrame_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("written");
    QTest::addColumn<QByteArray>("wire");

    QTest::addRow("plain text") << "STATUS:2" << true << bytes("STATUS:2\0");
    QTest::addRow("empty text") << "" << true << bytes("\0");
    QTest::addRow("UTF-8 on the wire") << QString::fromUtf8("A:é") << true << bytes("A:\xC3\xA9\0");
    // A NUL inside the text would split it into two messages on the receiving side, so
    // writeIpcFrame returns false and writes nothing.
    QTest::addRow("NUL inside is refused")
        << QStringLiteral("A:1") + QChar(0) + QStringLiteral("CLOSE:") << false << QByteArray();
}

void TestIpcFrameBuffer::writeFrame()
{
    QFETCH(QString, text);
    QFETCH(bool, written);
    QFETCH(QByteArray, wire);

    QBuffer device;
    QVERIFY(device.open(QIODevice::WriteOnly));
    // The refused write logs this debug message, and ignoreMessage keeps it out of the test
    // output.
    if (!written)
        QTest::ignoreMessage(QtDebugMsg, "IPC message not sent: it contains a NUL character");
    QCOMPARE(remote::ipc::writeIpcFrame(device, text), written);
    QCOMPARE(device.data(), wire);
}

KESTRANE_TEST_MAIN(TestIpcFrameBuffer)
#include "tst_ipcframebuffer.moc"
