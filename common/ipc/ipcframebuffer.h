#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QString>

#include <optional>

class QIODevice;

namespace remote::ipc {

// The most bytes either end's socket takes from the system in one turn of the
// event loop: a peer that writes without pause is read a slice at a time, and
// the rest waits in the system's buffers, not in this process.
inline constexpr qint64 IPC_READ_SLICE = 16 * 1024;

// Receive side of the channel's framing (UTF-8 text ended by one NUL byte, no
// length field): cuts the messages out of bytes that arrive in reads of any
// size. Every byte is scanned once; the reads of an unfinished message are
// kept as they came and joined once, when its NUL arrives, so a message that
// arrives in many small reads costs about what it costs in one read.
class IpcFrameBuffer final
{
public:
    // A message of this many bytes or more (its NUL not counted) is refused.
    static constexpr int DEFAULT_MESSAGE_LIMIT = 1024 * 1024;

    explicit IpcFrameBuffer(int messageLimit = DEFAULT_MESSAGE_LIMIT);

    // Bytes received after an overflow are dropped.
    void append(const QByteArray& bytes);
    // The next complete message without its NUL, decoded from UTF-8 (invalid
    // sequences become replacement characters), or nothing while its NUL is
    // still to come or once the buffer has overflowed.
    std::optional<QString> takeMessage();
    // The peer sent messageLimit() bytes without a NUL: the stream cannot be
    // trusted any more and the buffer holds nothing.
    bool overflowed() const { return m_overflowed; }
    int messageLimit() const { return m_limit; }
    // Bytes received and not yet handed out as a message.
    qint64 heldBytes() const;
    void clear();

private:
    QString decode(const char* tail, int tailSize);
    void keepPending(const QByteArray& read, int from);
    void overflow();

    // Reads not yet scanned to their end; the first from m_position on.
    QByteArrayList m_unscanned;
    int m_position = 0;
    // Reads of the message being collected, scanned and free of NUL.
    QByteArrayList m_pending;
    int m_pendingSize = 0;
    int m_limit;
    bool m_overflowed = false;
};

// Writes text as one frame in one write. False when the text holds a NUL
// character (the peer would read two messages, one of them forged by whoever
// supplied the text; logged) or when the device did not take every byte.
bool writeIpcFrame(QIODevice& device, const QString& text);

} // namespace remote::ipc
