#pragma once

#include <QPoint>
#include <QRect>
#include <QRgb>
#include <QtGlobal>

namespace testsupport::devicepage {

// Where things are on the console's device page as a person sees it: the
// header, the status filter and the search bar above rows of 56 pixels; in a
// row, the status icon 14 to 30 pixels in (its fill left of the centre) and
// the takeover button at the right end.
constexpr int kFirstRowTop = 64 + 36 + 48;
constexpr int kRowHeight = 56;
constexpr int kStatusIconX = 18;
constexpr int kTakeoverButtonFromRight = 50;

// Screen positions in a row of the console window at `console`.
inline QPoint statusIcon(const QRect& console, int row)
{
    return {console.left() + kStatusIconX, console.top() + kFirstRowTop + row * kRowHeight + kRowHeight / 2};
}

inline QPoint takeoverButton(const QRect& console, int row)
{
    return {console.right() - kTakeoverButtonFromRight,
            console.top() + kFirstRowTop + row * kRowHeight + kRowHeight / 2};
}

// The status icon's fill for a device that is ready.
inline bool isReadyGreen(QRgb pixel)
{
    return qAbs(qRed(pixel) - 0x2e) < 16 && qAbs(qGreen(pixel) - 0x8b) < 16 && qAbs(qBlue(pixel) - 0x57) < 16;
}

} // namespace testsupport::devicepage
