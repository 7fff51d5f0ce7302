#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>

#include <chrono>

class QMainWindow;
class QPropertyAnimation;
class QWidget;

// Keeps the action bar at the top edge of the main window: at the left, the
// right or the centre, or where the technician dropped it, snapping to the
// nearest of the three when dropped close to one; slides it out of view and
// back when it hides itself.
class PositionController final : public QObject
{
    Q_OBJECT
public:
    enum Mode
    {
        Free = 0,
        Left = 1,
        Right = 2,
        Centre = 3,
    };
    Q_ENUM(Mode)

    // How close to a snapping position a dropped bar has to come.
    static constexpr int SNAP_DISTANCE = 20;
    static constexpr std::chrono::milliseconds SLIDE_DURATION{300};

    struct Placement
    {
        Mode mode;
        int x;
    };
    // Where a bar of barWidth dropped at x ends up in a window of windowWidth.
    static Placement snap(int x, int windowWidth, int barWidth);

    // Starts centred.
    explicit PositionController(QWidget* bar);

    Mode mode() const { return m_mode; }
    void setMode(Mode mode);
    QPoint position() const { return m_position; }

    // Moves the bar to the place its mode says, snapping a dropped bar; does
    // nothing while the bar is outside a main window.
    void place();

    void startDrag(const QPoint& globalPosition);
    void dragTo(const QPoint& globalPosition);
    void endDrag();
    bool isDragging() const { return m_dragging; }

    // Slides the bar above the window's top edge, or back. Refused (false)
    // while a slide of any bar runs.
    bool slide(bool show);
    bool isHidden() const { return m_hidden; }
    static bool isSliding();

Q_SIGNALS:
    void slideFinished();

private:
    QMainWindow* mainWindow() const;

    QWidget* m_bar;
    QPoint m_position;
    Mode m_mode = Centre;
    bool m_hidden = false;
    bool m_dragging = false;
    int m_dragStartBarX = 0;
    int m_dragStartCursorX = 0;
};
