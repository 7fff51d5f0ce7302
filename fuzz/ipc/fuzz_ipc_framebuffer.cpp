// Feeds a byte stream to IpcFrameBuffer in pieces and checks the messages
// against the stream split at its NUL bytes in one go.
// Input: one byte for the piece size, one for the message limit, then the stream.

#include "common/ipc/ipcframebuffer.h"

#include <QStringList>

#include <cstdint>
#include <cstdlib>

using remote::ipc::IpcFrameBuffer;

namespace {

struct Result
{
    QStringList messages;
    bool overflowed = false;
};

Result expected(const QByteArray& stream, int limit)
{
    Result result;
    int start = 0;
    for (;;) {
        const int end = stream.indexOf('\0', start);
        const int length = (end < 0 ? stream.size() : end) - start;
        if (length >= limit) {
            result.overflowed = true;
            return result;
        }
        if (end < 0)
            return result;
        result.messages.append(QString::fromUtf8(stream.constData() + start, length));
        start = end + 1;
    }
}

Result received(const QByteArray& stream, int pieceSize, int limit, bool drainEachPiece)
{
    IpcFrameBuffer buffer(limit);
    Result result;
    const auto drain = [&] {
        while (const auto message = buffer.takeMessage())
            result.messages.append(*message);
    };
    for (int at = 0; at < stream.size(); at += pieceSize) {
        buffer.append(stream.mid(at, pieceSize));
        if (drainEachPiece)
            drain();
    }
    drain();
    result.overflowed = buffer.overflowed();
    return result;
}

void check(const Result& got, const Result& want)
{
    if (got.messages != want.messages || got.overflowed != want.overflowed)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const int pieceSize = 1 + data[0] % 64;
    const int limit = data[1] == 0 ? IpcFrameBuffer::DEFAULT_MESSAGE_LIMIT : data[1];
    const QByteArray stream(reinterpret_cast<const char*>(data + 2), int(size - 2));
    const Result want = expected(stream, limit);
    check(received(stream, pieceSize, limit, true), want);
    check(received(stream, pieceSize, limit, false), want);
    return 0;
}
