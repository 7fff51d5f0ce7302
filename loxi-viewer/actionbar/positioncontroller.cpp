/*
 * Places the bar along the main window's top edge by mode. The three fixed modes compute x from
 * the widths, while Free passes the bar's x through snap, which may switch the mode. A drag moves
 * the bar by the cursor's horizontal travel and places it again at each step; a slide animates the
 * bar's pos vertically, with only one slide at a time in the process.
 */
#include "loxi-viewer/actionbar/positioncontroller.h"

#include <QMainWindow>
#include <QPropertyAnimation>

namespace {

// The one slide that may run in the process. Guarded by the animation's own
// lifetime: a bar closed in mid-slide takes its animation along, and the next
// slide is not refused for ever.
QPointer<QPropertyAnimation>& runningSlide()
{
    static QPointer<QPropertyAnimation> slide;
    return slide;
}

} // namespace

// Edges are tested before the centre. In a 1000-wide window with a 200-wide bar, right is 800 and
// centre is 400: x 15 snaps Left to 0, 785 snaps Right to 800, 410 snaps Centre to 400, and 300
// stays Free at 300.
PositionController::Placement PositionController::snap(int x, int windowWidth, int barWidth)
{
    const int right = windowWidth - barWidth;
    const int centre = windowWidth / 2 - barWidth / 2;
    if (x <= SNAP_DISTANCE)
        return {Left, 0};
    if (x >= right - SNAP_DISTANCE)
        return {Right, right};
    if (x >= centre - SNAP_DISTANCE && x <= centre + SNAP_DISTANCE)
        return {Centre, centre};
    return {Free, x};
}

PositionController::PositionController(QWidget* bar) : QObject(bar), m_bar(bar)
{
    place();
}

QMainWindow* PositionController::mainWindow() const
{
    // The bar floats over the window it is a part of.
    return qobject_cast<QMainWindow*>(m_bar->window());
}

void PositionController::setMode(Mode mode)
{
    m_mode = mode;
    place();
}

void PositionController::place()
{
    const QMainWindow* window = mainWindow();
    if (!window)
        return;
    const int windowWidth = window->width();
    const int barWidth = m_bar->width();
    int x = m_bar->x();
    switch (m_mode) {
    case Left:
        x = 0;
        break;
    case Right:
        x = windowWidth - barWidth;
        break;
    case Centre:
        x = windowWidth / 2 - barWidth / 2;
        break;
    case Free: {
        // Snap may turn Free into a fixed mode, so later calls keep a snapped bar at its edge or
        // centre.
        const Placement placement = snap(x, windowWidth, barWidth);
        m_mode = placement.mode;
        x = placement.x;
        break;
    }
    }
    // Only x changes here; y is kept, so a bar slid out of view stays above the window.
    m_position = QPoint(x, m_bar->y());
    m_bar->move(m_position);
}

void PositionController::startDrag(const QPoint& globalPosition)
{
    m_dragging = true;
    m_dragStartBarX = m_bar->x();
    m_dragStartCursorX = globalPosition.x();
}

void PositionController::dragTo(const QPoint& globalPosition)
{
    if (!m_dragging)
        return;
    // Adds the cursor's travel since startDrag to the bar's starting x, so the bar keeps the
    // offset at which it was grabbed.
    m_bar->move(m_dragStartBarX + globalPosition.x() - m_dragStartCursorX, m_bar->y());
    m_mode = Free;
    place();
}

void PositionController::endDrag()
{
    m_dragging = false;
}

bool PositionController::isSliding()
{
    return !runningSlide().isNull();
}

bool PositionController::slide(bool show)
{
    if (isSliding())
        return false;
    // Parented to the controller and deleted when it stops, which also clears the static guarded
    // pointer.
    auto* animation = new QPropertyAnimation(m_bar, "pos", this);
    runningSlide() = animation;
    animation->setDuration(int(SLIDE_DURATION.count()));
    animation->setStartValue(m_bar->pos());
    // Hiding raises the bar by its own height, so its bottom edge meets y 0; showing brings its
    // top back to 0.
    animation->setEndValue(QPoint(m_bar->x(), show ? 0 : -m_bar->height()));
    connect(animation, &QPropertyAnimation::finished, this, [this, show] {
        // place runs after the slide, so the bar lands at its mode's x while keeping the y where
        // the slide ended.
        runningSlide() = nullptr;
        m_hidden = !show;
        m_position = m_bar->pos();
        place();
        Q_EMIT slideFinished();
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    return true;
}
