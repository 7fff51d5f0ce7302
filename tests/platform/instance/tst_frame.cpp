/*
 * Checks the single-instance frame codec. Frames from encodeFrame must come back whole from a
 * FrameReader however the bytes are split, malformed headers must be rejected, and a reader that
 * rejected a stream must go on rejecting it. A FrameReader is fed with append and drained with
 * next until next reports NeedMore, and pending gives the bytes still buffered. A last test checks
 * that registerMessage maps names to ids without regard to case.
 */
#include "platform/instance/frame.h"
#include "platform/instance/registeredmessage.h"
#include "tests/support/testmain.h"

#include <QtEndian>

using platform::instance::Frame;
using platform::instance::FrameReader;

// Lets Frame travel in a QTest data column.
Q_DECLARE_METATYPE(Frame)

namespace {

// Builds a raw header by hand, so tests can write values that encodeFrame would refuse. The tag is
// at bytes 0 to 3, the kind at 4, the value at 5 to 8 and the length at 9 to 12, all big-endian;
// header(1, 2, 8, 10), for example, ends in 00 00 00 0A.
QByteArray header(quint32 tag, quint8 kind, qint32 value, quint32 length)
{
    QByteArray out(platform::instance::FRAME_HEADER_SIZE, '\0');
    qToBigEndian(tag, out.data());
    out[4] = char(kind);
    // The signed value goes through quint32, so a negative one keeps its two's-complement bits.
    qToBigEndian(quint32(value), out.data() + 5);
    qToBigEndian(length, out.data() + 9);
    return out;
}

} // namespace

class TestFrame : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void roundTrip_data();
    void roundTrip();
    void hostileInput_data();
    void hostileInput();
    void rejectedStreamStaysRejected();
    void registeredMessage();
};

void TestFrame::roundTrip_data()
{
    QTest::addColumn<Frame>("frame");
    QTest::addColumn<int>("chunk"); // bytes handed to the reader at a time

    const Frame word{0xC123, Frame::Kind::Word, 1, {}};
    const Frame link{0xC123, Frame::Kind::Data, 8, QStringLiteral("qel://\u00e4\u20ac@h/").toUtf8()};
    const Frame negative{0xFFFF, Frame::Kind::Word, -5, {}};
    // The data is exactly FRAME_MAX_DATA bytes long, which the reader must still accept;
    // hostileInput shows that one byte more is rejected.
    const Frame largest{1, Frame::Kind::Data, 8, QByteArray(platform::instance::FRAME_MAX_DATA, 'x')};
    QTest::addRow("word, whole") << word << 1000;
    QTest::addRow("word, byte by byte") << word << 1;
    QTest::addRow("text, byte by byte") << link << 1;
    // A chunk of 7 ends the first append inside the header, so the reader must keep a partial
    // header between calls.
    QTest::addRow("text split inside the header") << link << 7;
    QTest::addRow("negative value") << negative << 3;
    QTest::addRow("empty text") << Frame{1, Frame::Kind::Data, 8, {}} << 2;
    QTest::addRow("largest text") << largest << 65536;
}

void TestFrame::roundTrip()
{
    QFETCH(Frame, frame);
    QFETCH(int, chunk);

    // Two frames back to back, so that the second starts inside a chunk.
    const QByteArray wire = encodeFrame(frame) + encodeFrame(frame);
    FrameReader reader;
    QVector<Frame> frames;
    // With a chunk of 1000, both small frames arrive in one append, so the inner loop must get two
    // frames from it before NeedMore.
    for (int offset = 0; offset < wire.size(); offset += chunk) {
        reader.append(wire.mid(offset, chunk));
        for (;;) {
            const FrameReader::Result result = reader.next();
            // Invalid would mean the split broke framing; NeedMore ends the inner loop until the
            // next chunk arrives.
            QVERIFY(result.status != FrameReader::Status::Invalid);
            if (result.status == FrameReader::Status::NeedMore)
                break;
            frames.append(result.frame);
        }
    }
    QCOMPARE(frames.size(), 2);
    for (const Frame& got : frames) {
        QCOMPARE(got.tag, frame.tag);
        QCOMPARE(got.kind, frame.kind);
        QCOMPARE(got.value, frame.value);
        QCOMPARE(got.data, frame.data);
    }
    // No bytes may stay buffered once both frames are read, which shows the reader took exactly
    // what each frame occupies.
    QCOMPARE(reader.pending(), 0);
}

void TestFrame::hostileInput_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("status");

    const int invalid = int(FrameReader::Status::Invalid);
    const int needMore = int(FrameReader::Status::NeedMore);
    QTest::addRow("unknown kind 0") << header(1, 0, 0, 0) << invalid;
    QTest::addRow("unknown kind 3") << header(1, 3, 0, 0) << invalid;
    // Kind 1 is a word frame, and a nonzero length on it is invalid even though the data is
    // present.
    QTest::addRow("word carrying data") << header(1, 1, 1, 4) + "abcd" << invalid;
    QTest::addRow("length over the limit")
        << header(1, 2, 8, quint32(platform::instance::FRAME_MAX_DATA) + 1) << invalid;
    // A length near 4 GiB must be refused from the header alone, before any data is waited for.
    QTest::addRow("length 4 GiB") << header(1, 2, 8, 0xFFFFFFFFu) << invalid;
    // Twelve bytes are one short of a full header, so the reader must wait rather than fail.
    QTest::addRow("truncated header") << header(1, 1, 1, 0).left(12) << needMore;
    QTest::addRow("truncated data") << header(1, 2, 8, 10) + "abc" << needMore;
    QTest::addRow("nothing") << QByteArray() << needMore;
}

void TestFrame::hostileInput()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, status);

    FrameReader reader;
    reader.append(bytes);
    const FrameReader::Result result = reader.next();
    QCOMPARE(int(result.status), status);
    // An error text is set exactly when the result is Invalid.
    QCOMPARE(result.error.isEmpty(), status != int(FrameReader::Status::Invalid));
}

void TestFrame::rejectedStreamStaysRejected()
{
    FrameReader reader;
    // Kind 9 is unknown, so the first next fails; after that even a well-formed frame is refused,
    // and the buffer is emptied.
    reader.append(header(1, 9, 0, 0));
    QCOMPARE(reader.next().status, FrameReader::Status::Invalid);
    // Whatever follows a bad header cannot be framed reliably.
    reader.append(encodeFrame(Frame{1, Frame::Kind::Word, 1, {}}));
    QCOMPARE(reader.next().status, FrameReader::Status::Invalid);
    QCOMPARE(reader.pending(), 0);
}

void TestFrame::registeredMessage()
{
    using platform::instance::registerMessage;
    // Registered ids must fall between 0xC000 and 0xFFFF. The same name in another case gives the
    // same id, and a different name gives a different one.
    const quint32 id = registerMessage(QStringLiteral("TarvexWardenWinMessage"));
    QVERIFY(id >= 0xC000u && id <= 0xFFFFu);
    QCOMPARE(registerMessage(QStringLiteral("tarvexwardenwinmessage")), id);
    QVERIFY(registerMessage(QStringLiteral("AnotherMessage")) != id);
}

KESTRANE_TEST_MAIN(TestFrame)
#include "tst_frame.moc"
