/*
 * Stateless conversions of the viewer's input into the remote side's terms: view points are scaled
 * to remote pixels, Qt buttons become numeric codes, local scan codes become the codes sent, and
 * clipboard text is cut to a limit.
 */
#include "loxi-viewer/remoteinput.h"

#include <cmath>

namespace remoteinput {

std::optional<QPoint> remotePoint(const QPointF& local, const QSize& drawn, const QSize& remote)
{
    if (drawn.isEmpty() || remote.isEmpty())
        return std::nullopt;
    if (local.x() < 0 || local.y() < 0 || local.x() >= drawn.width() || local.y() >= drawn.height())
        return std::nullopt;
    // Each axis is scaled by remote over drawn. A 1920-wide desktop drawn 960 wide maps x = 100.5
    // to 201. The result is also capped at the last pixel.
    const double x = double(remote.width()) / drawn.width() * local.x();
    const double y = double(remote.height()) / drawn.height() * local.y();
    return QPoint(qMin(int(x), remote.width() - 1), qMin(int(y), remote.height() - 1));
}

std::optional<QPoint> clampedRemotePoint(const QPointF& local, const QSize& drawn, const QSize& remote)
{
    if (drawn.isEmpty() || remote.isEmpty())
        return std::nullopt;
    const double x = double(remote.width()) / drawn.width() * local.x();
    const double y = double(remote.height()) / drawn.height() * local.y();
    // A point left of or above the picture scales below 0 and is bound to 0. A local x of 1000 in
    // a 960-wide drawing of a 1920-wide remote scales to 2000 and is bound to 1919.
    return QPoint(int(qBound(0.0, x, remote.width() - 1.0)), int(qBound(0.0, y, remote.height() - 1.0)));
}

int buttonCode(Qt::MouseButton button)
{
    switch (button) {
    case Qt::LeftButton:
        return 1;
    case Qt::MiddleButton:
        return 2;
    case Qt::RightButton:
        return 3;
    default:
        return 0;
    }
}

bool pressedAfter(Qt::MouseButton button, Qt::MouseButtons held)
{
    if (buttonCode(button) == 0)
        return false;
    // The event's own button is not looked for in held; only whether any of the three tracked
    // buttons is still down counts.
    return (held & (Qt::LeftButton | Qt::MiddleButton | Qt::RightButton)) != 0;
}

quint16 translate(quint16 scanCode)
{
    // Only the low byte and the extended flag (bit 8) are kept. For a low byte of 0x45 the flag is
    // flipped, so 0x45 becomes 0x145 and 0x145 becomes 0x45.
    scanCode &= 0x1ff;
    if ((scanCode & 0xff) == 0x45)
        scanCode ^= 0x100;
    if (scanCode == 0x54)
        return 0x137;
    if (scanCode == 0x136)
        return 0x36;
    return scanCode;
}

quint16 keyCode(quint16 translated)
{
    const quint16 low = translated & 0xff;
    // For example, 0x15b gives 0xe05b and 0x1c gives 0x1c.
    return (translated & 0x100) ? quint16(0xe000 | low) : low;
}

bool isSystemKey(quint16 scanCode)
{
    switch (scanCode) {
    case 0x0f:  // Tab
    case 0x38:  // left Alt
    case 0x138: // right Alt
    case 0x45:  // Pause
    case 0x01:  // Escape
    case 0x137: // Print Screen
    case 0x15b: // left Windows
    case 0x15c: // right Windows
    case 0x2a:  // left Shift
    case 0x36:  // right Shift
        return true;
    default:
        return false;
    }
}

QString clipboardText(const QString& text)
{
    if (text.size() <= CLIPBOARD_LIMIT)
        return text;
    int length = CLIPBOARD_LIMIT;
    // A pair cut in two would leave an unpaired high surrogate, which UTF-8 cannot carry.
    if (text.at(length - 1).isHighSurrogate())
        --length;
    return text.left(length);
}

} // namespace remoteinput
