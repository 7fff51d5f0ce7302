#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QStringList>

// What the synthetic desktop shows; the same state always gives the same pixels.
struct SceneState
{
    QList<QSize> screens;
    int selected = -1; // a zero-based screen, or -1 for the whole desktop
    quint64 frame = 0;
    QPoint pointer{-1, -1}; // in the coordinates of the view
    QStringList keys;       // the latest last
    QStringList specials;
    QString clipboard;
};

// A desktop of screens side by side: each screen split into four colour
// blocks (a palette of its own per monitor) with a dark panel in the middle
// that names the monitor and shows the frame counter, the last keys, special
// keys and the clipboard text; a cross marks the pointer.
class Scene final
{
public:
    // Screens side by side, top-aligned.
    static QRect screenRect(const QList<QSize>& screens, int index);
    static QRect viewRect(const QList<QSize>& screens, int selected);
    // Quadrant 0 top left, 1 top right, 2 bottom left, 3 bottom right; monitors from 1.
    static QColor blockColour(int monitor, int quadrant);
    static QColor backgroundColour() { return QColor(0x10, 0x10, 0x10); }

    // Draws the view into `image` (RGB32, resized when its size differs).
    static void render(const SceneState& state, QImage& image);
    // A band across the middle, `percent` of the picture's height, changes
    // every pixel from one frame to the next; 100 changes every pixel (for
    // throughput measurements).
    static void renderChange(const SceneState& state, int percent, QImage& image);
    // A pointer shape (ARGB32): arrow, cross, ibeam or hand.
    static QImage cursor(const QString& name, QPoint& hotSpot);
};
