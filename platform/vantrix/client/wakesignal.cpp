#include "wakesignal.h"

#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

namespace vantrix {

WakeSignal::~WakeSignal()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool WakeSignal::open()
{
    m_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    return m_fd >= 0;
}

void WakeSignal::raise()
{
    m_raised.store(true, std::memory_order_release);
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_fd, &one, sizeof one);
}

void WakeSignal::take()
{
    // The descriptor first, then the flag: a raise() in between leaves the
    // flag clear and the descriptor readable (one extra turn of the loop). The
    // other order could leave the flag set with nothing left to read, and a
    // loop that reads only while the flag is clear would never be woken again.
    std::uint64_t count;
    [[maybe_unused]] const ssize_t got = ::read(m_fd, &count, sizeof count);
    m_raised.store(false, std::memory_order_release);
}

} // namespace vantrix
