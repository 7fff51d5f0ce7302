#pragma once

#include <QString>

#include <memory>

struct _XDisplay;

namespace benchsupport {

// The pointer of an X display, moved and pressed from this process through
// the XTest extension: unlike a tool started per click, the press leaves at a
// moment the caller knows.
class DisplayPointer final
{
public:
    explicit DisplayPointer(const QString& display);
    ~DisplayPointer();
    DisplayPointer(const DisplayPointer&) = delete;
    DisplayPointer& operator=(const DisplayPointer&) = delete;

    bool isOpen() const { return m_display != nullptr; }
    void moveTo(int x, int y);
    // Presses and releases the left button where the pointer is, and sends both at once.
    void click();

private:
    _XDisplay* m_display = nullptr;
};

} // namespace benchsupport
