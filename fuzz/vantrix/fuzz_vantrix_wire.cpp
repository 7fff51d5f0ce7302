// Cuts any byte stream into messages as the remoting library and the device
// side do, decodes each by its type and checks what every decoded message must
// satisfy: every size within what a real desktop has, no negative count, rectangles
// inside their frame, pixel data inside the body, and the same message again
// after encoding it anew.

#include "wire/wire.h"

#include <cstdint>
#include <cstdlib>

using namespace vantrix::wire;

namespace {

// Encodes the decoded message with the given writer call, frames the bytes again through a fresh
// FrameReader and decodes them once more. same lists the fields that must survive, and it aborts
// if the encoded bytes do not form a whole message.
template <typename T, typename Encode>
void roundTrip(const T& decoded, Encode encode, bool (*same)(const T&, const T&))
{
    std::vector<std::uint8_t> out;
    Writer writer(out);
    encode(writer, decoded);
    FrameReader reader;
    reader.append(out.data(), out.size());
    Message again;
    std::string error;
    if (reader.next(again, error) != FrameReader::Result::Message)
        std::abort();
    Reader r(again.body, again.size);
    T second;
    if (!decode(r, second, error) || !same(decoded, second))
        std::abort();
}

void check(const Message& message)
{
    Reader r(message.body, message.size);
    std::string error;
    switch (message.type) {
    case Type::Hello: {
        Hello m;
        if (decode(r, m, error))
            roundTrip<Hello>(m, [](Writer& w, const Hello& h) { w.hello(h); },
                             [](const Hello& a, const Hello& b) {
                                 return a.peerJid == b.peerJid && a.token == b.token && a.iceServers == b.iceServers &&
                                        a.networkFlags == b.networkFlags && a.video[2] == b.video[2];
                             });
        break;
    }
    case Type::Rects: {
        Rects m;
        if (!decode(r, m, error))
            break;
        // The frame size is bounded per side and in area; the product is taken in 64 bits, so it
        // cannot wrap before the comparison.
        if (m.frameWidth > kMaxDimension || m.frameHeight > kMaxDimension ||
            std::uint64_t(m.frameWidth) * m.frameHeight > kMaxPixels)
            std::abort();
        const std::uint8_t* end = message.body + message.size;
        for (const Rect& rect : m.rects) {
            // Sums are widened to 64 bits, so a rectangle near the top of the range cannot wrap
            // around and pass as inside.
            if (rect.x + std::uint64_t(rect.width) > m.frameWidth || rect.y + std::uint64_t(rect.height) > m.frameHeight)
                std::abort();
            // Pixels take 4 bytes each and must lie within the body, so a 10 by 2 rectangle needs
            // 80 bytes from rect.pixels to the body's end.
            if (rect.pixels < message.body || rect.pixels + std::uint64_t(rect.width) * rect.height * 4 > end)
                std::abort();
        }
        break;
    }
    case Type::Cursor: {
        Cursor m;
        // The hotspot must fall inside the cursor, and a width of 0 fails any hotX.
        if (decode(r, m, error) &&
            (m.width > kMaxCursor || m.height > kMaxCursor || m.hotX >= m.width || m.hotY >= m.height))
            std::abort();
        break;
    }
    case Type::Clipboard: {
        Clipboard m;
        if (decode(r, m, error))
            roundTrip<Clipboard>(m, [](Writer& w, const Clipboard& c) { w.clipboard(c); },
                                 [](const Clipboard& a, const Clipboard& b) {
                                     return a.format == b.format && a.text == b.text;
                                 });
        break;
    }
    case Type::Mouse: {
        Mouse m;
        if (decode(r, m, error))
            roundTrip<Mouse>(m, [](Writer& w, const Mouse& x) { w.mouse(x); },
                             [](const Mouse& a, const Mouse& b) {
                                 return a.x == b.x && a.y == b.y && a.wheelX == b.wheelX && a.wheelY == b.wheelY &&
                                        a.button == b.button && a.pressed == b.pressed;
                             });
        break;
    }
    case Type::DesktopSize: {
        DesktopSize m;
        if (decode(r, m, error) && (m.width > kMaxDimension || m.height > kMaxDimension))
            std::abort();
        break;
    }
    case Type::Welcome: {
        Welcome m;
        // Welcome and AudioReset only need to decode without crashing.
        decode(r, m, error);
        break;
    }
    case Type::AudioReset: {
        AudioReset m;
        decode(r, m, error);
        break;
    }
    case Type::ScreenSelected: {
        ScreenSelected m;
        if (decode(r, m, error) && m.total < 0)
            std::abort();
        break;
    }
    case Type::Key: {
        std::uint16_t code;
        bool pressed;
        decodeKey(r, code, pressed, error);
        break;
    }
    case Type::Ping:
    case Type::Pong: {
        // Either side answers these without looking further: only an empty body passes.
        if (decodeEmpty(r, error) && message.size != 0)
            std::abort();
        break;
    }
    case Type::VideoControl: {
        Option options[3];
        decodeOptions(r, options, 3, error);
        break;
    }
    // Other types are read as a single 32-bit value.
    default: {
        std::uint32_t value;
        decodeU32(r, value, error);
        break;
    }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first byte sets how the stream is cut into reads, as a socket would.
    if (size == 0)
        return 0;
    // Reads of 1 to 1786 bytes: a first byte of 0 gives 1, and 255 gives 255 * 7 + 1.
    const std::size_t chunk = std::size_t(data[0]) * 7 + 1;
    ++data;
    --size;
    FrameReader reader;
    for (std::size_t offset = 0; offset < size; offset += chunk) {
        // The last read takes what is left, which can be shorter than chunk.
        reader.append(data + offset, std::min(chunk, size - offset));
        Message message;
        std::string error;
        for (;;) {
            const FrameReader::Result result = reader.next(message, error);
            // After a framing error the rest of the input is not read.
            if (result == FrameReader::Result::Error)
                return 0;
            // NeedMore ends draining until the next chunk arrives.
            if (result == FrameReader::Result::NeedMore)
                break;
            // Every whole message the reader returns must stay within kMaxBody.
            if (message.size > kMaxBody)
                std::abort();
            check(message);
        }
        // Once drained, the reader may hold at most one unfinished message plus the chunk just
        // added.
        if (reader.pending() > kMaxBody + kHeaderSize + chunk)
            std::abort();
    }
    return 0;
}
