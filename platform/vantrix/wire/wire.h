#pragma once

// The framed protocol between the remoting library and the device side. Every
// message is a 5-byte header (body length as 32-bit little-endian, then the
// type byte) and its body. Numbers are little-endian; texts are a 32-bit length
// and UTF-8 bytes. Nothing here allocates more than a message holds, so hostile
// input costs at most one body's worth of memory.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vantrix::wire {

inline constexpr std::uint32_t kMagic = 0x58525456; // "VTRX"
inline constexpr std::uint16_t kVersion = 1;
inline constexpr std::size_t kHeaderSize = 5;
// Big pictures travel as several rectangle messages, each below this.
inline constexpr std::uint32_t kMaxBody = 8u << 20;
inline constexpr std::uint32_t kMaxRectBytes = kMaxBody - 64;
inline constexpr std::uint32_t kMaxText = 1u << 20;
inline constexpr std::uint32_t kMaxDimension = 8192;
inline constexpr std::uint64_t kMaxPixels = 7680ull * 4320ull;
inline constexpr std::uint32_t kMaxCursor = 256;
inline constexpr std::uint32_t kMaxListItems = 64;

enum class Type : std::uint8_t
{
    // client to device
    Hello = 1,
    VideoControl = 2,
    AudioControl = 3,
    Mouse = 4,
    Key = 5,
    SpecialKey = 6,
    CtrlAltDel = 7,
    LockSession = 8,
    SelectScreen = 9,
    // device to client
    Welcome = 20,
    Refuse = 21,
    Route = 22,
    DesktopSize = 23,
    Rects = 24,
    Cursor = 25,
    AudioReset = 26,
    ScreenSelected = 27,
    // both ways
    Clipboard = 40,
    Bye = 41,
    // Keep-alive, both ways, empty bodies. A peer that predates them takes
    // them for garbage, so neither side sends one before it has heard that
    // the other knows them: the client announces it in the Hello's flags
    // (kFlagKeepAlive), the device answers with a Ping after its Welcome.
    // A Ping is answered with a Pong.
    Ping = 42,
    Pong = 43,
};

// In Hello::flags, besides the caller's own bits: this client speaks Ping and Pong.
inline constexpr std::int32_t kFlagKeepAlive = 0x40000000;

const char* typeName(Type type);
bool isKnownType(std::uint8_t type);

// A three-state option: not given, false, true.
enum class Option : std::uint8_t
{
    Unset = 0,
    False = 1,
    True = 2,
};

struct Hello
{
    std::uint32_t magic = kMagic;
    std::uint16_t version = kVersion;
    std::string serverHost;
    std::int32_t port = 0;
    std::string password;
    std::string label;
    std::int32_t mode = 0;
    std::string ownJid;
    std::string peerJid;
    std::int32_t flags = 0;
    std::vector<std::string> iceServers;
    std::int32_t networkFlags = 0;
    std::string token;
    bool applyVideo = false;
    Option video[3] = {Option::Unset, Option::Unset, Option::Unset};
};

struct Welcome
{
    std::uint32_t magic = kMagic;
    std::uint16_t version = kVersion;
};

struct Mouse
{
    std::int32_t x = 0, y = 0, wheelX = 0, wheelY = 0, button = 0;
    bool pressed = false;
};

struct DesktopSize
{
    std::uint32_t width = 0, height = 0, dpiX = 0, dpiY = 0;
};

struct AudioReset
{
    std::uint32_t samplingRate = 0, channels = 0, sampleSize = 0, frameMs = 0, bufferSize = 0;
};

// Part of a picture: rectangles of the frame (frameWidth x frameHeight). The
// picture is complete with the message whose `last` is set. `whole` on the
// first message of a picture says its rectangles cover every pixel, so the
// receiver need not keep the previous picture's pixels.
struct Rect
{
    std::uint32_t x = 0, y = 0, width = 0, height = 0;
    const std::uint8_t* pixels = nullptr; // width * height * 4 bytes, rows packed
};
struct Rects
{
    std::uint32_t frameWidth = 0, frameHeight = 0;
    bool last = false;
    bool whole = false;
    std::vector<Rect> rects;
};

struct Cursor
{
    std::uint32_t width = 0, height = 0, hotX = 0, hotY = 0;
    const std::uint8_t* pixels = nullptr; // ARGB32
};

struct Clipboard
{
    std::uint32_t format = 0;
    std::string text;
};

struct ScreenSelected
{
    bool success = false;
    std::int32_t total = 0; // never negative
};

// Appends encoded messages to a byte buffer.
class Writer
{
public:
    explicit Writer(std::vector<std::uint8_t>& out) : m_out(out) {}

    void hello(const Hello& m);
    void welcome(const Welcome& m);
    void refuse(std::uint32_t reason) { u32Message(Type::Refuse, reason); }
    void bye(std::uint32_t reason) { u32Message(Type::Bye, reason); }
    void route(std::uint32_t route) { u32Message(Type::Route, route); }
    void videoControl(const Option (&options)[3]);
    void audioControl(Option enabled);
    void mouse(const Mouse& m);
    void key(std::uint16_t code, bool pressed);
    void specialKey(std::uint32_t key, bool pressed);
    void empty(Type type);
    void selectScreen(std::int32_t screen);
    void desktopSize(const DesktopSize& m);
    // Rectangles at (x, y) of `stride`-byte rows in `image`; `rects` must fit
    // one message (see rectsBudget).
    void rects(std::uint32_t frameWidth, std::uint32_t frameHeight, bool last, bool whole,
               const std::vector<Rect>& rects, const std::uint8_t* image, std::size_t stride);
    void cursor(const Cursor& m);
    void audioReset(const AudioReset& m);
    void screenSelected(const ScreenSelected& m);
    void clipboard(const Clipboard& m);

private:
    std::size_t begin(Type type);
    void end(std::size_t start);
    void u8(std::uint8_t v) { m_out.push_back(v); }
    void u16(std::uint16_t v);
    void u32(std::uint32_t v);
    void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
    void text(std::string_view s);
    void u32Message(Type type, std::uint32_t v);

    std::vector<std::uint8_t>& m_out;
};

// Bytes of one Rects message body for these rectangles.
std::uint64_t rectsBodySize(const std::vector<Rect>& rects);

// Reads one message body; every accessor fails (and the reader stays failed)
// when the body is too short, so a decoder checks ok() once at the end.
class Reader
{
public:
    Reader(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    std::uint8_t u8();
    std::uint16_t u16();
    std::uint32_t u32();
    std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
    bool boolean() { return u8() != 0; }
    Option option();
    std::string text(std::uint32_t limit = kMaxText);
    const std::uint8_t* bytes(std::uint64_t count);
    bool ok() const { return !m_failed; }
    bool atEnd() const { return m_pos == m_size; }
    void fail() { m_failed = true; }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
    bool m_failed = false;
};

// Decoders: true when the whole body is one well-formed message of the type.
// `error` names the fault otherwise.
bool decode(Reader& r, Hello& m, std::string& error);
bool decode(Reader& r, Welcome& m, std::string& error);
bool decode(Reader& r, Mouse& m, std::string& error);
bool decode(Reader& r, DesktopSize& m, std::string& error);
bool decode(Reader& r, AudioReset& m, std::string& error);
bool decode(Reader& r, Rects& m, std::string& error);
bool decode(Reader& r, Cursor& m, std::string& error);
bool decode(Reader& r, Clipboard& m, std::string& error);
bool decode(Reader& r, ScreenSelected& m, std::string& error);
bool decodeU32(Reader& r, std::uint32_t& v, std::string& error);
bool decodeI32(Reader& r, std::int32_t& v, std::string& error);
bool decodeKey(Reader& r, std::uint16_t& code, bool& pressed, std::string& error);
bool decodeSpecialKey(Reader& r, std::uint32_t& key, bool& pressed, std::string& error);
bool decodeOptions(Reader& r, Option* options, int count, std::string& error);
bool decodeEmpty(Reader& r, std::string& error);

struct Message
{
    Type type;
    const std::uint8_t* body;
    std::uint32_t size;
};

// Cuts a byte stream into messages. Feed it what the socket gave, then take
// messages until next() says NeedMore. A header with an unknown type or a
// length above kMaxBody is an error at once, before its body arrives.
class FrameReader
{
public:
    enum class Result
    {
        Message,
        NeedMore,
        Error,
    };

    void append(const std::uint8_t* data, std::size_t size);
    // Room for at least `size` bytes at the end; write there and call commit.
    std::uint8_t* reserve(std::size_t size);
    void commit(std::size_t size);
    Result next(Message& message, std::string& error);
    // Bytes of a message begun but not finished.
    std::size_t pending() const { return m_end - m_begin; }

private:
    void compact();

    std::vector<std::uint8_t> m_buffer;
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
    bool m_failed = false;
};

} // namespace vantrix::wire
