#pragma once

namespace benchsupport {

// Log lines below a warning are dropped and the rest printed bare, so that
// the traffic log does not weigh on the figures.
void showWarningsOnly();

} // namespace benchsupport
