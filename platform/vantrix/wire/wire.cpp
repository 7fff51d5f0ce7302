#include "wire.h"

#include <cstring>

namespace vantrix::wire {

const char* typeName(Type type)
{
    switch (type) {
    case Type::Hello: return "Hello";
    case Type::VideoControl: return "VideoControl";
    case Type::AudioControl: return "AudioControl";
    case Type::Mouse: return "Mouse";
    case Type::Key: return "Key";
    case Type::SpecialKey: return "SpecialKey";
    case Type::CtrlAltDel: return "CtrlAltDel";
    case Type::LockSession: return "LockSession";
    case Type::SelectScreen: return "SelectScreen";
    case Type::Welcome: return "Welcome";
    case Type::Refuse: return "Refuse";
    case Type::Route: return "Route";
    case Type::DesktopSize: return "DesktopSize";
    case Type::Rects: return "Rects";
    case Type::Cursor: return "Cursor";
    case Type::AudioReset: return "AudioReset";
    case Type::ScreenSelected: return "ScreenSelected";
    case Type::Clipboard: return "Clipboard";
    case Type::Bye: return "Bye";
    case Type::Ping: return "Ping";
    case Type::Pong: return "Pong";
    }
    return "?";
}

bool isKnownType(std::uint8_t type)
{
    return (type >= 1 && type <= 9) || (type >= 20 && type <= 27) || (type >= 40 && type <= 43);
}

// ---- Writer

std::size_t Writer::begin(Type type)
{
    const std::size_t start = m_out.size();
    m_out.resize(start + kHeaderSize);
    m_out[start + 4] = static_cast<std::uint8_t>(type);
    return start;
}

void Writer::end(std::size_t start)
{
    const auto size = static_cast<std::uint32_t>(m_out.size() - start - kHeaderSize);
    for (int i = 0; i < 4; ++i)
        m_out[start + i] = static_cast<std::uint8_t>(size >> (8 * i));
}

void Writer::u16(std::uint16_t v)
{
    u8(static_cast<std::uint8_t>(v));
    u8(static_cast<std::uint8_t>(v >> 8));
}

void Writer::u32(std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        u8(static_cast<std::uint8_t>(v >> (8 * i)));
}

void Writer::text(std::string_view s)
{
    const std::size_t size = s.size() > kMaxText ? kMaxText : s.size();
    u32(static_cast<std::uint32_t>(size));
    m_out.insert(m_out.end(), s.begin(), s.begin() + static_cast<std::ptrdiff_t>(size));
}

void Writer::u32Message(Type type, std::uint32_t v)
{
    const std::size_t start = begin(type);
    u32(v);
    end(start);
}

void Writer::hello(const Hello& m)
{
    const std::size_t start = begin(Type::Hello);
    u32(m.magic);
    u16(m.version);
    text(m.serverHost);
    i32(m.port);
    text(m.password);
    text(m.label);
    i32(m.mode);
    text(m.ownJid);
    text(m.peerJid);
    i32(m.flags);
    const std::size_t count = m.iceServers.size() > kMaxListItems ? kMaxListItems : m.iceServers.size();
    u32(static_cast<std::uint32_t>(count));
    for (std::size_t i = 0; i < count; ++i)
        text(m.iceServers[i]);
    i32(m.networkFlags);
    text(m.token);
    u8(m.applyVideo ? 1 : 0);
    for (Option o : m.video)
        u8(static_cast<std::uint8_t>(o));
    end(start);
}

void Writer::welcome(const Welcome& m)
{
    const std::size_t start = begin(Type::Welcome);
    u32(m.magic);
    u16(m.version);
    end(start);
}

void Writer::videoControl(const Option (&options)[3])
{
    const std::size_t start = begin(Type::VideoControl);
    for (Option o : options)
        u8(static_cast<std::uint8_t>(o));
    end(start);
}

void Writer::audioControl(Option enabled)
{
    const std::size_t start = begin(Type::AudioControl);
    u8(static_cast<std::uint8_t>(enabled));
    end(start);
}

void Writer::mouse(const Mouse& m)
{
    const std::size_t start = begin(Type::Mouse);
    i32(m.x);
    i32(m.y);
    i32(m.wheelX);
    i32(m.wheelY);
    i32(m.button);
    u8(m.pressed ? 1 : 0);
    end(start);
}

void Writer::key(std::uint16_t code, bool pressed)
{
    const std::size_t start = begin(Type::Key);
    u16(code);
    u8(pressed ? 1 : 0);
    end(start);
}

void Writer::specialKey(std::uint32_t key, bool pressed)
{
    const std::size_t start = begin(Type::SpecialKey);
    u32(key);
    u8(pressed ? 1 : 0);
    end(start);
}

void Writer::empty(Type type)
{
    end(begin(type));
}

void Writer::selectScreen(std::int32_t screen)
{
    const std::size_t start = begin(Type::SelectScreen);
    i32(screen);
    end(start);
}

void Writer::desktopSize(const DesktopSize& m)
{
    const std::size_t start = begin(Type::DesktopSize);
    u32(m.width);
    u32(m.height);
    u32(m.dpiX);
    u32(m.dpiY);
    end(start);
}

std::uint64_t rectsBodySize(const std::vector<Rect>& rects)
{
    std::uint64_t size = 13;
    for (const Rect& r : rects)
        size += 16 + std::uint64_t(r.width) * r.height * 4;
    return size;
}

void Writer::rects(std::uint32_t frameWidth, std::uint32_t frameHeight, bool last, bool whole,
                   const std::vector<Rect>& rects, const std::uint8_t* image, std::size_t stride)
{
    const std::size_t start = begin(Type::Rects);
    m_out.reserve(m_out.size() + rectsBodySize(rects));
    u32(frameWidth);
    u32(frameHeight);
    u8(static_cast<std::uint8_t>((last ? 1 : 0) | (whole ? 2 : 0)));
    u32(static_cast<std::uint32_t>(rects.size()));
    for (const Rect& r : rects) {
        u32(r.x);
        u32(r.y);
        u32(r.width);
        u32(r.height);
        const std::size_t rowBytes = std::size_t(r.width) * 4;
        if (rowBytes == stride) {
            // Whole rows of the image: one block.
            const std::uint8_t* p = image + r.y * stride;
            m_out.insert(m_out.end(), p, p + rowBytes * r.height);
            continue;
        }
        for (std::uint32_t row = 0; row < r.height; ++row) {
            const std::uint8_t* p = image + (r.y + row) * stride + std::size_t(r.x) * 4;
            m_out.insert(m_out.end(), p, p + rowBytes);
        }
    }
    end(start);
}

void Writer::cursor(const Cursor& m)
{
    const std::size_t start = begin(Type::Cursor);
    u32(m.width);
    u32(m.height);
    u32(m.hotX);
    u32(m.hotY);
    m_out.insert(m_out.end(), m.pixels, m.pixels + std::size_t(m.width) * m.height * 4);
    end(start);
}

void Writer::audioReset(const AudioReset& m)
{
    const std::size_t start = begin(Type::AudioReset);
    u32(m.samplingRate);
    u32(m.channels);
    u32(m.sampleSize);
    u32(m.frameMs);
    u32(m.bufferSize);
    end(start);
}

void Writer::screenSelected(const ScreenSelected& m)
{
    const std::size_t start = begin(Type::ScreenSelected);
    u8(m.success ? 1 : 0);
    i32(m.total);
    end(start);
}

void Writer::clipboard(const Clipboard& m)
{
    const std::size_t start = begin(Type::Clipboard);
    u32(m.format);
    text(m.text);
    end(start);
}

// ---- Reader

std::uint8_t Reader::u8()
{
    if (m_failed || m_size - m_pos < 1) {
        m_failed = true;
        return 0;
    }
    return m_data[m_pos++];
}

std::uint16_t Reader::u16()
{
    const std::uint8_t* p = bytes(2);
    return p ? static_cast<std::uint16_t>(p[0] | (p[1] << 8)) : 0;
}

std::uint32_t Reader::u32()
{
    const std::uint8_t* p = bytes(4);
    if (!p)
        return 0;
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}

Option Reader::option()
{
    const std::uint8_t v = u8();
    if (v > 2) {
        m_failed = true;
        return Option::Unset;
    }
    return static_cast<Option>(v);
}

std::string Reader::text(std::uint32_t limit)
{
    const std::uint32_t size = u32();
    if (size > limit) {
        m_failed = true;
        return {};
    }
    const std::uint8_t* p = bytes(size);
    return p ? std::string(reinterpret_cast<const char*>(p), size) : std::string();
}

const std::uint8_t* Reader::bytes(std::uint64_t count)
{
    if (m_failed || m_size - m_pos < count) {
        m_failed = true;
        return nullptr;
    }
    const std::uint8_t* p = m_data + m_pos;
    m_pos += count;
    return p;
}

namespace {

bool finish(Reader& r, std::string& error, const char* what)
{
    if (!r.ok()) {
        error = std::string("malformed ") + what;
        return false;
    }
    if (!r.atEnd()) {
        error = std::string("trailing bytes after ") + what;
        return false;
    }
    return true;
}

} // namespace

bool decode(Reader& r, Hello& m, std::string& error)
{
    m.magic = r.u32();
    m.version = r.u16();
    m.serverHost = r.text();
    m.port = r.i32();
    m.password = r.text();
    m.label = r.text();
    m.mode = r.i32();
    m.ownJid = r.text();
    m.peerJid = r.text();
    m.flags = r.i32();
    const std::uint32_t count = r.u32();
    if (count > kMaxListItems)
        r.fail();
    m.iceServers.clear();
    for (std::uint32_t i = 0; i < count && r.ok(); ++i)
        m.iceServers.push_back(r.text());
    m.networkFlags = r.i32();
    m.token = r.text();
    m.applyVideo = r.boolean();
    for (Option& o : m.video)
        o = r.option();
    return finish(r, error, "Hello");
}

bool decode(Reader& r, Welcome& m, std::string& error)
{
    m.magic = r.u32();
    m.version = r.u16();
    return finish(r, error, "Welcome");
}

bool decode(Reader& r, Mouse& m, std::string& error)
{
    m.x = r.i32();
    m.y = r.i32();
    m.wheelX = r.i32();
    m.wheelY = r.i32();
    m.button = r.i32();
    m.pressed = r.boolean();
    return finish(r, error, "Mouse");
}

bool decode(Reader& r, DesktopSize& m, std::string& error)
{
    m.width = r.u32();
    m.height = r.u32();
    m.dpiX = r.u32();
    m.dpiY = r.u32();
    if (!finish(r, error, "DesktopSize"))
        return false;
    if (m.width > kMaxDimension || m.height > kMaxDimension ||
        std::uint64_t(m.width) * m.height > kMaxPixels) {
        error = "desktop size out of range";
        return false;
    }
    return true;
}

bool decode(Reader& r, AudioReset& m, std::string& error)
{
    m.samplingRate = r.u32();
    m.channels = r.u32();
    m.sampleSize = r.u32();
    m.frameMs = r.u32();
    m.bufferSize = r.u32();
    return finish(r, error, "AudioReset");
}

bool decode(Reader& r, Rects& m, std::string& error)
{
    m.frameWidth = r.u32();
    m.frameHeight = r.u32();
    const std::uint8_t flags = r.u8();
    m.last = flags & 1;
    m.whole = flags & 2;
    const std::uint32_t count = r.u32();
    if (!r.ok()) {
        error = "malformed Rects";
        return false;
    }
    if (m.frameWidth == 0 || m.frameHeight == 0 || m.frameWidth > kMaxDimension ||
        m.frameHeight > kMaxDimension || std::uint64_t(m.frameWidth) * m.frameHeight > kMaxPixels) {
        error = "frame size out of range";
        return false;
    }
    m.rects.clear();
    // Each rectangle takes at least its 16-byte header: the count cannot make
    // this loop run longer than the body allows.
    for (std::uint32_t i = 0; i < count; ++i) {
        Rect rect;
        rect.x = r.u32();
        rect.y = r.u32();
        rect.width = r.u32();
        rect.height = r.u32();
        if (!r.ok())
            break;
        if (rect.width == 0 || rect.height == 0 || rect.x >= m.frameWidth || rect.y >= m.frameHeight ||
            rect.width > m.frameWidth - rect.x || rect.height > m.frameHeight - rect.y) {
            error = "rectangle outside the frame";
            return false;
        }
        rect.pixels = r.bytes(std::uint64_t(rect.width) * rect.height * 4);
        if (!rect.pixels)
            break;
        m.rects.push_back(rect);
    }
    return finish(r, error, "Rects");
}

bool decode(Reader& r, Cursor& m, std::string& error)
{
    m.width = r.u32();
    m.height = r.u32();
    m.hotX = r.u32();
    m.hotY = r.u32();
    if (r.ok() && (m.width == 0 || m.height == 0 || m.width > kMaxCursor || m.height > kMaxCursor ||
                   m.hotX >= m.width || m.hotY >= m.height)) {
        error = "cursor size or hot spot out of range";
        return false;
    }
    m.pixels = r.bytes(std::uint64_t(m.width) * m.height * 4);
    return finish(r, error, "Cursor");
}

bool decode(Reader& r, Clipboard& m, std::string& error)
{
    m.format = r.u32();
    m.text = r.text();
    return finish(r, error, "Clipboard");
}

bool decode(Reader& r, ScreenSelected& m, std::string& error)
{
    m.success = r.boolean();
    m.total = r.i32();
    if (!finish(r, error, "ScreenSelected"))
        return false;
    // A count of screens; the view caps a large one for its monitor choice.
    if (m.total < 0) {
        error = "screen total " + std::to_string(m.total) + " out of range";
        return false;
    }
    return true;
}

bool decodeU32(Reader& r, std::uint32_t& v, std::string& error)
{
    v = r.u32();
    return finish(r, error, "number");
}

bool decodeI32(Reader& r, std::int32_t& v, std::string& error)
{
    v = r.i32();
    return finish(r, error, "number");
}

bool decodeKey(Reader& r, std::uint16_t& code, bool& pressed, std::string& error)
{
    code = r.u16();
    pressed = r.boolean();
    return finish(r, error, "Key");
}

bool decodeSpecialKey(Reader& r, std::uint32_t& key, bool& pressed, std::string& error)
{
    key = r.u32();
    pressed = r.boolean();
    return finish(r, error, "SpecialKey");
}

bool decodeOptions(Reader& r, Option* options, int count, std::string& error)
{
    for (int i = 0; i < count; ++i)
        options[i] = r.option();
    return finish(r, error, "options");
}

bool decodeEmpty(Reader& r, std::string& error)
{
    return finish(r, error, "message");
}

// ---- FrameReader

void FrameReader::compact()
{
    if (m_begin == 0)
        return;
    if (m_begin != m_end)
        std::memmove(m_buffer.data(), m_buffer.data() + m_begin, m_end - m_begin);
    m_end -= m_begin;
    m_begin = 0;
}

std::uint8_t* FrameReader::reserve(std::size_t size)
{
    compact();
    if (m_buffer.size() < m_end + size)
        m_buffer.resize(m_end + size);
    return m_buffer.data() + m_end;
}

void FrameReader::commit(std::size_t size)
{
    m_end += size;
}

void FrameReader::append(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return;
    std::memcpy(reserve(size), data, size);
    commit(size);
}

FrameReader::Result FrameReader::next(Message& message, std::string& error)
{
    if (m_failed) {
        error = "stream already failed";
        return Result::Error;
    }
    const std::size_t available = m_end - m_begin;
    if (available < kHeaderSize)
        return Result::NeedMore;
    const std::uint8_t* p = m_buffer.data() + m_begin;
    const std::uint32_t size =
        std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
    if (!isKnownType(p[4])) {
        m_failed = true;
        error = "unknown message type " + std::to_string(p[4]);
        return Result::Error;
    }
    if (size > kMaxBody) {
        m_failed = true;
        error = "message of " + std::to_string(size) + " bytes is over the limit";
        return Result::Error;
    }
    if (available - kHeaderSize < size)
        return Result::NeedMore;
    message.type = static_cast<Type>(p[4]);
    message.body = p + kHeaderSize;
    message.size = size;
    m_begin += kHeaderSize + size;
    if (m_begin == m_end)
        m_begin = m_end = 0;
    return Result::Message;
}

} // namespace vantrix::wire
