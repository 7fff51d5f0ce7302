/*
 * Encodes and decodes framed messages on a byte stream. A frame is a big-endian header of tag (4
 * bytes), kind (1), value (4) and data length (4), followed by the data. Acks are only the tag
 * plus one handled byte. FrameReader collects incoming bytes with append() and returns one
 * complete frame per next() call; any malformed header rejects the stream for good.
 */
#include "platform/instance/frame.h"

#include <QtEndian>

namespace platform::instance {
namespace {

void appendU32(QByteArray& out, quint32 value)
{
    char bytes[4];
    qToBigEndian(value, bytes);
    out.append(bytes, 4);
}

quint32 readU32(const char* bytes)
{
    return qFromBigEndian<quint32>(bytes);
}

} // namespace

// Writes 13 header bytes plus the data; a Data frame with 3 bytes is 16 bytes long.
QByteArray encodeFrame(const Frame& frame)
{
    QByteArray out;
    out.reserve(FRAME_HEADER_SIZE + frame.data.size());
    appendU32(out, frame.tag);
    out.append(char(frame.kind));
    appendU32(out, quint32(frame.value));
    appendU32(out, quint32(frame.data.size()));
    out.append(frame.data);
    return out;
}

// Five bytes: the tag followed by 1 or 0.
QByteArray encodeAck(quint32 tag, bool handled)
{
    QByteArray out;
    appendU32(out, tag);
    out.append(handled ? '\1' : '\0');
    return out;
}

void FrameReader::append(const QByteArray& bytes)
{
    // After rejection, input is discarded.
    if (m_invalid)
        return;
    // Drop what earlier frames used before growing, so the buffer never holds
    // more than the unread rest.
    if (m_offset > 0) {
        m_buffer.remove(0, m_offset);
        m_offset = 0;
    }
    m_buffer.append(bytes);
}

FrameReader::Result FrameReader::next()
{
    Result result;
    if (m_invalid) {
        result.status = Status::Invalid;
        result.error = QStringLiteral("stream already rejected");
        return result;
    }
    // With too few bytes for a header, the default Result is returned so the caller waits for
    // more.
    if (pending() < FRAME_HEADER_SIZE)
        return result;

    const char* header = m_buffer.constData() + m_offset;
    const auto kind = quint8(header[4]);
    // Offsets follow encodeFrame: kind at 4, value at 5, length at 9.
    const quint32 length = readU32(header + 9);
    QString error;
    if (kind != quint8(Frame::Kind::Word) && kind != quint8(Frame::Kind::Data))
        error = QStringLiteral("unknown frame kind %1").arg(kind);
    else if (kind == quint8(Frame::Kind::Word) && length != 0)
        error = QStringLiteral("word frame with %1 data bytes").arg(length);
    else if (length > quint32(FRAME_MAX_DATA))
        error = QStringLiteral("frame of %1 bytes exceeds the limit of %2").arg(length).arg(FRAME_MAX_DATA);
    // A bad header clears the buffer and sets the sticky invalid flag, so every later call reports
    // Invalid.
    if (!error.isEmpty()) {
        m_invalid = true;
        m_buffer.clear();
        m_offset = 0;
        result.status = Status::Invalid;
        result.error = error;
        return result;
    }
    // The header stays unread until its whole payload has arrived, so the same header is checked
    // again on the next call.
    if (pending() - FRAME_HEADER_SIZE < int(length))
        return result;

    result.status = Status::Ready;
    result.frame.tag = readU32(header);
    result.frame.kind = Frame::Kind(kind);
    result.frame.value = qint32(readU32(header + 5));
    result.frame.data = m_buffer.mid(m_offset + FRAME_HEADER_SIZE, int(length));
    // Consumed bytes are only skipped here; append() removes them before adding more.
    m_offset += FRAME_HEADER_SIZE + int(length);
    return result;
}

} // namespace platform::instance
