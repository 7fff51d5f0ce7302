#pragma once

#include <QWindow>

namespace platform {

// Puts the window with this native id (another program's, on the same display)
// above the others and asks the window manager to activate it. False when the
// windowing system cannot reach windows by id or the id names no window.
bool raiseWindowById(WId id);

} // namespace platform
