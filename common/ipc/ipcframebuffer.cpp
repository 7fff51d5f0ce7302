#include "common/ipc/ipcframebuffer.h"

#include <QDebug>
#include <QIODevice>

#include <cstring>

namespace remote::ipc {
namespace {

// The bytes at the end that begin a UTF-8 sequence they do not finish.
int unfinishedSequence(const QByteArray& bytes)
{
    for (int back = 1; back <= 3 && back <= bytes.size(); ++back) {
        const auto byte = uchar(bytes.at(bytes.size() - back));
        if ((byte & 0xC0) == 0x80)
            continue;
        const int length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return length > back ? back : 0;
    }
    return 0;
}

} // namespace

IpcFrameBuffer::IpcFrameBuffer(int messageLimit) : m_limit(messageLimit) {}

void IpcFrameBuffer::append(const QByteArray& bytes)
{
    if (m_overflowed || bytes.isEmpty())
        return;
    m_unscanned.append(bytes);
}

std::optional<QString> IpcFrameBuffer::takeMessage()
{
    while (!m_overflowed && !m_unscanned.isEmpty()) {
        const QByteArray& read = m_unscanned.constFirst();
        const char* data = read.constData();
        const auto* nul =
            static_cast<const char*>(std::memchr(data + m_position, 0, size_t(read.size() - m_position)));
        const int end = nul ? int(nul - data) : read.size();
        const int length = end - m_position;
        if (m_pendingSize + length >= m_limit) {
            overflow();
            return std::nullopt;
        }
        if (!nul) {
            keepPending(read, m_position);
            m_pendingSize += length;
            m_unscanned.removeFirst();
            m_position = 0;
            continue;
        }
        QString message = decode(data + m_position, length);
        m_position = end + 1;
        if (m_position == read.size()) {
            m_unscanned.removeFirst();
            m_position = 0;
        }
        return message;
    }
    return std::nullopt;
}

qint64 IpcFrameBuffer::heldBytes() const
{
    qint64 held = m_pendingSize - m_position;
    for (const QByteArray& read : m_unscanned)
        held += read.size();
    return held;
}

// Small reads are joined to the one before: a peer sending a byte at a time
// would otherwise cost a list entry and an allocation per byte.
void IpcFrameBuffer::keepPending(const QByteArray& read, int from)
{
    constexpr int SMALL_READ = 4096;
    if (!m_pending.isEmpty() && m_pending.constLast().size() < SMALL_READ)
        m_pending.last().append(read.constData() + from, read.size() - from);
    else
        m_pending.append(from == 0 ? read : read.mid(from));
}

void IpcFrameBuffer::clear()
{
    m_unscanned.clear();
    m_position = 0;
    m_pending.clear();
    m_pendingSize = 0;
    m_overflowed = false;
}

QString IpcFrameBuffer::decode(const char* tail, int tailSize)
{
    if (m_pending.isEmpty())
        return QString::fromUtf8(tail, tailSize);
    // Decoded read by read rather than joined first: a long message is not
    // copied whole once more. A character cut by the end of a read is carried
    // to the next one.
    QString text;
    text.reserve(m_pendingSize + tailSize);
    QByteArray carry;
    for (const QByteArray& part : qAsConst(m_pending)) {
        const QByteArray bytes = carry.isEmpty() ? part : carry + part;
        const int unfinished = unfinishedSequence(bytes);
        text.append(QString::fromUtf8(bytes.constData(), bytes.size() - unfinished));
        carry = bytes.right(unfinished);
    }
    if (carry.isEmpty()) {
        text.append(QString::fromUtf8(tail, tailSize));
    } else {
        carry.append(tail, tailSize);
        text.append(QString::fromUtf8(carry.constData(), carry.size()));
    }
    m_pending.clear();
    m_pendingSize = 0;
    return text;
}

void IpcFrameBuffer::overflow()
{
    clear();
    m_overflowed = true;
}

bool writeIpcFrame(QIODevice& device, const QString& text)
{
    if (text.contains(QChar(0))) {
        qDebug() << "IPC message not sent: it contains a NUL character";
        return false;
    }
    QByteArray bytes = text.toUtf8();
    bytes.append('\0');
    return device.write(bytes) == bytes.size();
}

} // namespace remote::ipc
