#pragma once

#include <cstdint>

namespace remoting::embedded {

// The most monitors a view offers a choice of. Sixty-four monitors of 960x540
// tile the largest picture a session carries (7680x4320), so no desktop a
// session can show has more. The library passes on any screen total that is
// not negative; a view caps a larger one here rather than sizing anything by it.
inline constexpr std::int32_t kMaxScreens = 64;

} // namespace remoting::embedded
