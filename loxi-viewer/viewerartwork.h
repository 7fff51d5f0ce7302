#pragma once

#include <QPixmap>

class QPainter;
class QRect;

// The viewer's pictures, painted rather than loaded, so that they stay sharp
// at any device pixel ratio.
namespace viewerartwork {

constexpr int PAGE_ICON_SIZE = 96;
constexpr int LOADING_SIZE = 28;
constexpr int SPINNER_FRAMES = 12;

// The connection page's icons: a screen with a link to it, and a screen that
// refused the session.
QPixmap connectingIcon();
QPixmap rejectedIcon();
// One frame of the waiting-for-approval animation: the screen with a ring of
// dots running round it.
QPixmap approvalFrame(int frame);
// One frame of the small loading ring under the page.
QPixmap loadingFrame(int frame);
// The central area behind the page and the remote view: black with a faint
// mark of the product in the middle.
void paintBackground(QPainter& painter, const QRect& area);

} // namespace viewerartwork
