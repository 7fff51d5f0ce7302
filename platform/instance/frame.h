#pragma once

#include <QByteArray>
#include <QString>

namespace platform::instance {

// One message between two instances. On the wire: tag (u32), kind (u8),
// value (i32) and data length (u32), big-endian, then the data bytes.
struct Frame
{
    enum class Kind : quint8
    {
        Word = 1, // value alone (a word's index); never carries data
        Data = 2, // value is an id for the data bytes
    };

    quint32 tag = 0;
    Kind kind = Kind::Word;
    qint32 value = 0;
    QByteArray data;
};

inline constexpr int FRAME_HEADER_SIZE = 13;
inline constexpr int FRAME_MAX_DATA = 1 << 20;
// The receiver's answer to each frame: the frame's tag and whether it was handled.
inline constexpr int ACK_SIZE = 5;

QByteArray encodeFrame(const Frame& frame);
QByteArray encodeAck(quint32 tag, bool handled);

// Cuts frames out of a byte stream that arrives in pieces of any size. Memory
// stays bounded by one frame plus what was appended since the last frame.
class FrameReader final
{
public:
    enum class Status
    {
        NeedMore,
        Ready,
        Invalid, // the stream cannot be trusted any further: drop the connection
    };

    struct Result
    {
        Status status = Status::NeedMore;
        Frame frame;
        QString error;
    };

    void append(const QByteArray& bytes);
    Result next();
    // Bytes appended and not yet taken by a frame.
    int pending() const { return m_buffer.size() - m_offset; }

private:
    QByteArray m_buffer;
    int m_offset = 0;
    bool m_invalid = false;
};

} // namespace platform::instance
