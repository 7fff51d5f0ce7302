// Bytes from another local process, cut into frames the way a connection reads
// them: in pieces whose sizes the input chooses.

#include "platform/instance/frame.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using platform::instance::FrameReader;
    if (size == 0)
        return 0;
    // The first byte picks the chunk size; the rest is the stream.
    const size_t chunk = size_t(data[0]) + 1;
    FrameReader reader;
    for (size_t offset = 1; offset < size; offset += chunk) {
        const size_t length = offset + chunk <= size ? chunk : size - offset;
        reader.append(QByteArray(reinterpret_cast<const char*>(data + offset), int(length)));
        for (;;) {
            const FrameReader::Result result = reader.next();
            if (result.status != FrameReader::Status::Ready)
                break;
            const QByteArray again = encodeFrame(result.frame);
            if (again.size() != platform::instance::FRAME_HEADER_SIZE + result.frame.data.size())
                __builtin_trap();
        }
        if (reader.pending() >
            int(chunk) + platform::instance::FRAME_HEADER_SIZE + platform::instance::FRAME_MAX_DATA)
            __builtin_trap();
    }
    return 0;
}
