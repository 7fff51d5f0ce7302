#pragma once

#include <atomic>

namespace vantrix {

// Wakes a thread's poll loop from other threads: an eventfd to poll on, and a
// flag that a long step of the loop (a burst of reads) looks at without a
// system call, to end early.
class WakeSignal final
{
public:
    WakeSignal() = default;
    ~WakeSignal();
    WakeSignal(const WakeSignal&) = delete;
    WakeSignal& operator=(const WakeSignal&) = delete;

    // False, with errno set, when the descriptor cannot be made.
    bool open();
    // Readable while a wake-up waits.
    int fd() const { return m_fd; }
    // Any thread.
    void raise();
    // The polling thread: takes every wake-up raised so far.
    void take();
    bool raised() const { return m_raised.load(std::memory_order_acquire); }

private:
    int m_fd = -1;
    std::atomic<bool> m_raised{false};
};

} // namespace vantrix
