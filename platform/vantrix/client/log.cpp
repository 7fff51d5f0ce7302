#include "log.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace vantrix {

Log& Log::instance()
{
    // Never destroyed: a session thread of a process that exits without
    // deleting its client may still write a line during static destruction.
    static Log* const log = new Log;
    return *log;
}

bool Log::open(int level, const std::string& path)
{
    // Private to the user, as every other log of the product: it names
    // devices, accounts and addresses.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    std::FILE* file = fd >= 0 ? ::fdopen(fd, "a") : nullptr;
    const int error = errno;
    if (!file && fd >= 0)
        ::close(fd);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!file) {
        std::fprintf(stderr, "vantrix: cannot open log file %s: %s\n", path.c_str(), std::strerror(error));
        return false;
    }
    if (m_file)
        std::fclose(m_file);
    m_file = file;
    m_level = level;
    return true;
}

bool Log::enabled(Severity severity) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return severity >= m_level;
}

void Log::write(Severity severity, const std::string& text)
{
    static const char* const names[] = {"TRACE", "DEBUG", "INFO", "WARN", "ERROR"};
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm tm{};
    localtime_r(&seconds, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);

    std::lock_guard<std::mutex> lock(m_mutex);
    if (severity < m_level)
        return;
    std::FILE* out = m_file ? m_file : stderr;
    std::fprintf(out, "%s.%03d [%6ld] %-5s vantrix: %s\n", stamp, static_cast<int>(millis),
                 static_cast<long>(gettid()), names[severity - Trace], text.c_str());
    std::fflush(out);
}

void logLine(Log::Severity severity, const std::string& text)
{
    Log::instance().write(severity, text);
}

} // namespace vantrix
