#pragma once

#include <cstdio>
#include <mutex>
#include <string>

namespace vantrix {

// The library's own log: one process-wide file chosen by InitClientLogging,
// stderr (warnings and errors only) until then.
class Log final
{
public:
    enum Severity
    {
        Trace = -2,
        Debug = -1,
        Info = 0,
        Warning = 1,
        Error = 2,
    };

    static Log& instance();
    bool open(int level, const std::string& path);
    bool enabled(Severity severity) const;
    void write(Severity severity, const std::string& text);

    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;

private:
    Log() = default;

    mutable std::mutex m_mutex;
    std::FILE* m_file = nullptr;
    int m_level = Warning;
};

void logLine(Log::Severity severity, const std::string& text);

} // namespace vantrix
