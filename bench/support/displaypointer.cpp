/*
 * Opens its own X connection when constructed and closes it when destroyed. Each call does nothing
 * when the open failed. A move is synced, while a click is only flushed.
 */
#include "bench/support/displaypointer.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace benchsupport {

DisplayPointer::DisplayPointer(const QString& display) : m_display(XOpenDisplay(display.toLocal8Bit().constData()))
{}

DisplayPointer::~DisplayPointer()
{
    if (m_display)
        XCloseDisplay(m_display);
}

void DisplayPointer::moveTo(int x, int y)
{
    if (!m_display)
        return;
    // A screen of -1 means the pointer's current screen.
    XTestFakeMotionEvent(m_display, -1, x, y, CurrentTime);
    XSync(m_display, False);
}

void DisplayPointer::click()
{
    if (!m_display)
        return;
    // Button 1 is the left button: True presses it, False releases it.
    XTestFakeButtonEvent(m_display, 1, True, CurrentTime);
    XTestFakeButtonEvent(m_display, 1, False, CurrentTime);
    XFlush(m_display);
}

} // namespace benchsupport
