#pragma once

#include <chrono>
#include <functional>

namespace benchsupport {

// Runs the event loop until done() holds; false when the limit passed first.
// The thread sleeps between events, as an application's does: a loop that
// polls would take a core from the work it waits for.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(15));

} // namespace benchsupport
