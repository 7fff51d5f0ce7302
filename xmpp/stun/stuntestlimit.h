#pragma once

#include <chrono>

namespace loxistun {

// How long one STUN or TURN test may take: 5000 ms, or the whole number of
// milliseconds in KESTRANE_STUN_TEST_LIMIT_MS (tests only; read once, logged
// when used).
std::chrono::milliseconds testLimit();

} // namespace loxistun
