#pragma once

#include <QtGlobal>

namespace platforminput {

// Bit 8 of a scan code: the key sends the E0 prefix (arrows, right Ctrl, ...).
inline constexpr quint16 EXTENDED_KEY = 0x100;

// The PC keyboard's scan code (set 1) of a key, by the X server's key code
// (the kernel's input code + 8), with the extended flag as bit 8, as a
// Windows keyboard hook reports it: Num Lock carries the flag and Pause does
// not. 0 for a key code without a scan code.
quint16 scanCodeFromXKeyCode(quint32 xKeyCode);

} // namespace platforminput
