#pragma once

#include <QPoint>
#include <QPointF>
#include <QSize>
#include <QString>

#include <optional>

// How the technician's input is put in the remote side's terms.
namespace remoteinput {

// Scan codes of keys the view treats apart (extended flag as bit 8).
inline constexpr quint16 LEFT_WINDOWS = 0x15b;
inline constexpr quint16 RIGHT_WINDOWS = 0x15c;
// Clipboard text sent to the remote side is cut to this many UTF-16 units.
inline constexpr int CLIPBOARD_LIMIT = 32768;

// The remote pixel under a point of the view, where the picture of `remote`
// is drawn at `drawn` size from the view's top-left corner; none outside the
// picture or when either size is empty.
std::optional<QPoint> remotePoint(const QPointF& local, const QSize& drawn, const QSize& remote);
// As remotePoint, but a point beside the picture is taken to the nearest
// pixel of its edge; none only when either size is empty.
std::optional<QPoint> clampedRemotePoint(const QPointF& local, const QSize& drawn, const QSize& remote);

// 1 left, 2 middle, 3 right, 0 for any other button and for a move.
int buttonCode(Qt::MouseButton button);
// For an event of the left, middle or right button: whether any of the three
// is still held after it; false for any other event.
bool pressedAfter(Qt::MouseButton button, Qt::MouseButtons held);

// The scan code as the remote side takes it: Num Lock and Pause share 0x45
// and differ in the extended flag, which the hook reports the other way
// round; Alt+Print (0x54) is Print; a right Shift marked extended is right Shift.
quint16 translate(quint16 scanCode);
// The code sent for a translated scan code: the low byte, with 0xE000 added
// for an extended key.
quint16 keyCode(quint16 translated);

// The keys released when the view loses the focus, in this order.
inline constexpr quint16 RELEASED_AT_FOCUS_OUT[] = {0x15b, 0x15c, 0x15d, 0x38, 0x138,
                                                    0x2a,  0x36,  0x1d,  0x11d};
// The keys the view takes from the whole desktop while it has the focus and
// special keys are on: Tab, Alt, Pause, Escape, Print, Windows, Shift.
bool isSystemKey(quint16 scanCode);

// At most CLIPBOARD_LIMIT UTF-16 units of the text, never half a surrogate pair.
QString clipboardText(const QString& text);

} // namespace remoteinput
