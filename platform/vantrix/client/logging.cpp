/*
 * Implements InitClientLogging. It converts the caller's wide-character path to UTF-8 and turns a
 * backslash-only path into one with forward slashes. It then clamps the level to the Log severity
 * range and opens the process-wide log file at that path.
 */
#include "remoting/logging.h"

#include "log.h"

#include <cwchar>
#include <string>

namespace remoting::logging {

namespace {

// Encodes each wchar_t as one code point, skipping values from 0x110000 up. For example, 0xE9
// gives 0xC0|3 = 0xC3, then 0x80|0x29 = 0xA9.
std::string toUtf8(const wchar_t* path)
{
    std::string out;
    for (; *path; ++path) {
        const auto c = static_cast<std::uint32_t>(*path);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x110000) {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

} // namespace

bool InitClientLogging(int level, const wchar_t* path)
{
    // A null or empty path fails without touching the current log.
    if (!path || !*path)
        return false;
    std::string file = toUtf8(path);
    // A caller that writes its paths with backslashes only means them as separators.
    if (file.find('/') == std::string::npos && file.find('\\') != std::string::npos) {
        for (char& c : file)
            if (c == '\\')
                c = '/';
    }
    // For example, level 5 becomes Error (2) and -7 becomes Trace (-2).
    const int clamped = level < vantrix::Log::Trace ? vantrix::Log::Trace : level > vantrix::Log::Error ? vantrix::Log::Error : level;
    if (!vantrix::Log::instance().open(clamped, file))
        return false;
    vantrix::logLine(vantrix::Log::Info, "logging to " + file + " at level " + std::to_string(level));
    return true;
}

} // namespace remoting::logging
