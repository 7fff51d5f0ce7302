#pragma once

#include <cstdint>

namespace remoting::embedded {

// The most monitors a device may report for one desktop. Sixteen full-HD
// monitors already fill the largest picture a session carries (7680x4320), so
// no real desktop claims more; the library refuses a larger total as a bad
// message, and a view may size its monitor choice by this.
inline constexpr std::int32_t kMaxScreens = 16;

} // namespace remoting::embedded
