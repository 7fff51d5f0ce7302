#pragma once

#include <QColor>
#include <QPoint>
#include <QRect>
#include <QRgb>

namespace testsupport::consolepage {

// The console's device page as the technician sees it: the header, the status
// filter and the search bar above rows of 56 pixels; each row's status icon 14
// to 30 pixels in (its fill left of the centre), its takeover button at the right.
constexpr int kFirstRowTop = 64 + 36 + 48;
constexpr int kRowHeight = 56;
constexpr int kStatusIconX = 18;
constexpr int kTakeoverButtonFromRight = 50;

// A point of a row on the screen, `x` from the console's left (negative: from its right).
inline QPoint rowPoint(const QRect& console, int row, int x)
{
    return QPoint(x >= 0 ? console.left() + x : console.right() + x,
                  console.top() + kFirstRowTop + row * kRowHeight + kRowHeight / 2);
}

// The tree button, left of the search field: opens and closes the company tree.
inline QPoint treeButtonPoint(const QRect& console)
{
    return QPoint(console.left() + 28, console.top() + 64 + 36 + 24);
}

inline bool isNear(QRgb pixel, const QColor& colour, int tolerance)
{
    return qAbs(qRed(pixel) - colour.red()) <= tolerance && qAbs(qGreen(pixel) - colour.green()) <= tolerance &&
           qAbs(qBlue(pixel) - colour.blue()) <= tolerance;
}

// The status icon of a device that is online with a user signed in.
inline bool isReadyGreen(QRgb pixel)
{
    return isNear(pixel, QColor(0x2e, 0x8b, 0x57), 16);
}

// The status icon's ring of a device with a session in progress.
inline bool isInSession(QRgb pixel)
{
    return isNear(pixel, QColor(0x1f, 0x7a, 0x8c), 24);
}

} // namespace testsupport::consolepage
