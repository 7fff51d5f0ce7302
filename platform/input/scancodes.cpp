#include "platform/input/scancodes.h"

namespace platforminput {

namespace {

// X servers with the evdev or libinput driver number keys by the kernel's
// input code plus 8.
constexpr quint32 X_KEY_CODE_OFFSET = 8;

struct Extended
{
    quint16 inputCode;
    quint16 scanCode;
};

// Keys whose kernel code is not their scan code.
constexpr Extended OTHER_KEYS[] = {
    {69, 0x145},  // Num Lock
    {96, 0x11c},  // keypad Enter
    {97, 0x11d},  // right Ctrl
    {98, 0x135},  // keypad /
    {99, 0x137},  // Print Screen
    {100, 0x138}, // right Alt
    {102, 0x147}, // Home
    {103, 0x148}, // Up
    {104, 0x149}, // Page Up
    {105, 0x14b}, // Left
    {106, 0x14d}, // Right
    {107, 0x14f}, // End
    {108, 0x150}, // Down
    {109, 0x151}, // Page Down
    {110, 0x152}, // Insert
    {111, 0x153}, // Delete
    {113, 0x120}, // Mute
    {114, 0x12e}, // Volume Down
    {115, 0x130}, // Volume Up
    {117, 0x59},  // keypad =
    {119, 0x45},  // Pause
    {121, 0x7e},  // keypad ,
    {124, 0x7d},  // Yen
    {125, 0x15b}, // left Windows
    {126, 0x15c}, // right Windows
    {127, 0x15d}, // Menu
    {89, 0x73},   // Ro
    {92, 0x79},   // Henkan
    {94, 0x7b},   // Muhenkan
};

} // namespace

quint16 scanCodeFromXKeyCode(quint32 xKeyCode)
{
    if (xKeyCode < X_KEY_CODE_OFFSET)
        return 0;
    const quint32 inputCode = xKeyCode - X_KEY_CODE_OFFSET;
    for (const Extended& key : OTHER_KEYS) {
        if (key.inputCode == inputCode)
            return key.scanCode;
    }
    // Escape (1) to F12 (88) have the scan code of their kernel code, but
    // for the few the table above moves and the unused 84 and 85.
    if (inputCode >= 1 && inputCode <= 88 && inputCode != 84 && inputCode != 85)
        return quint16(inputCode);
    return 0;
}

} // namespace platforminput
