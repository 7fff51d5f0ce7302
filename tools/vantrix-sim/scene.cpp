/*
 * Draws the synthetic desktop into an RGB32 image from a SceneState alone, so equal states give
 * equal pixels. screenRect lays the screens out left to right from x 0, and viewRect picks either
 * one screen or the bounding rectangle of all of them. render paints each screen that meets the
 * view, after translating the painter so that the view's top left lands at the image origin.
 * renderChange replaces the scene with a changing band for throughput runs, and cursor paints one
 * of four pointer shapes with its hot spot.
 */
#include "scene.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>

#include <iterator>

namespace {

// Each row holds four quadrant colours, and blockColour picks a row by monitor number, wrapping
// around: with three rows, monitor 4 reuses the first row.
constexpr QRgb kPalette[][4] = {
    {0xffc0392b, 0xff27ae60, 0xff2980b9, 0xfff1c40f}, // red, green, blue, yellow
    {0xff8e44ad, 0xffe67e22, 0xff16a085, 0xff7f8c8d}, // purple, orange, teal, grey
    {0xffff69b4, 0xff00ced1, 0xff8b4513, 0xffadff2f}, // pink, turquoise, brown, lime
};

// Reallocates only when the size or format differ, so one buffer is reused from frame to frame; a
// new image has undefined contents until filled, and both render and renderChange fill it before
// drawing.
void ensureImage(QImage& image, const QSize& size)
{
    if (image.size() != size || image.format() != QImage::Format_RGB32)
        image = QImage(size, QImage::Format_RGB32);
}

} // namespace

// x is the sum of the widths of the screens before index: screens 1920x1080 and 1280x1024 with
// index 1 give QRect(1920, 0, 1280, 1024). index must be a valid position in screens.
QRect Scene::screenRect(const QList<QSize>& screens, int index)
{
    int x = 0;
    for (int i = 0; i < index; ++i)
        x += screens.at(i).width();
    return QRect(QPoint(x, 0), screens.at(index));
}

// Any selected value outside 0..size-1, not only -1, falls back to the whole desktop, which is the
// union of all screens: 1920x1080 and 1280x1024 give 3200x1080 at the origin. An empty list gives
// a null rectangle.
QRect Scene::viewRect(const QList<QSize>& screens, int selected)
{
    if (selected >= 0 && selected < screens.size())
        return screenRect(screens, selected);
    QRect all;
    for (int i = 0; i < screens.size(); ++i)
        all |= screenRect(screens, i);
    return all;
}

// monitor must be 1 or more, since for 0 or below (monitor - 1) % palettes is not a valid row.
// quadrant & 3 keeps the column in 0..3 for any int.
QColor Scene::blockColour(int monitor, int quadrant)
{
    constexpr int palettes = int(sizeof kPalette / sizeof kPalette[0]);
    return QColor::fromRgb(kPalette[(monitor - 1) % palettes][quadrant & 3]);
}

void Scene::render(const SceneState& state, QImage& image)
{
    const QRect view = viewRect(state.screens, state.selected);
    // The image is sized to the view and not the whole desktop, so a selected screen gives a
    // picture of just that screen.
    ensureImage(image, view.size());
    image.fill(backgroundColour());
    QPainter painter(&image);
    // Painting uses desktop coordinates, and the translation maps the view's top left to pixel
    // 0,0.
    painter.translate(-view.topLeft());
    for (int i = 0; i < state.screens.size(); ++i) {
        const QRect screen = screenRect(state.screens, i);
        // With one screen selected the others lie outside the view and are skipped; with the whole
        // desktop shown, each screen intersects it.
        if (!screen.intersects(view))
            continue;
        // The halves round down and the right and bottom blocks take the remainder, so odd sizes
        // leave no gap: a width of 1281 gives blocks 640 and 641 wide.
        const int halfW = screen.width() / 2;
        const int halfH = screen.height() / 2;
        painter.fillRect(QRect(screen.x(), screen.y(), halfW, halfH), blockColour(i + 1, 0));
        painter.fillRect(QRect(screen.x() + halfW, screen.y(), screen.width() - halfW, halfH), blockColour(i + 1, 1));
        painter.fillRect(QRect(screen.x(), screen.y() + halfH, halfW, screen.height() - halfH), blockColour(i + 1, 2));
        painter.fillRect(QRect(screen.x() + halfW, screen.y() + halfH, screen.width() - halfW,
                               screen.height() - halfH),
                         blockColour(i + 1, 3));

        // The panel covers the middle 40% each way, leaving the blocks' centres free.
        const QRect panel(screen.x() + screen.width() * 3 / 10, screen.y() + screen.height() * 3 / 10,
                          screen.width() * 2 / 5, screen.height() * 2 / 5);
        painter.fillRect(panel, backgroundColour());
        QFont font(QStringLiteral("DejaVu Sans"));
        // The font is one ninth of the panel's height but never under 8 px, which leaves space
        // around the text within rows of a fifth of the panel; a 1080-high screen gives a 432 px
        // panel, a 48 px font and 86 px rows.
        font.setPixelSize(qMax(8, panel.height() / 9));
        painter.setFont(font);
        painter.setPen(Qt::white);
        // The key lists keep their latest entries in sight: a long one loses its oldest.
        const struct
        {
            QString label;
            QString value;
            Qt::TextElideMode elide;
        } lines[] = {
            {QStringLiteral("Monitor %1").arg(i + 1), QString(), Qt::ElideRight},
            {QStringLiteral("Frame %1").arg(state.frame), QString(), Qt::ElideRight},
            {QStringLiteral("Keys: "), state.keys.join(QLatin1Char(' ')), Qt::ElideLeft},
            {QStringLiteral("Special: "), state.specials.join(QLatin1Char(' ')), Qt::ElideLeft},
            {QStringLiteral("Clipboard: "), state.clipboard, Qt::ElideRight},
        };
        const int lineHeight = panel.height() / int(std::size(lines));
        for (int line = 0; line < int(std::size(lines)); ++line) {
            const QRect box(panel.x() + 8, panel.y() + line * lineHeight, panel.width() - 16, lineHeight);
            const QFontMetrics metrics = painter.fontMetrics();
            // The label is elided on its own, and the value gets whatever width is left after the
            // label's full width, clamped at 0, so the value never pushes the label out; with
            // ElideLeft, a long key list keeps its newest entries.
            const int labelWidth = metrics.horizontalAdvance(lines[line].label);
            const QString text =
                metrics.elidedText(lines[line].label, Qt::ElideRight, box.width()) +
                metrics.elidedText(lines[line].value, lines[line].elide, qMax(0, box.width() - labelWidth));
            painter.drawText(box, Qt::AlignVCenter | Qt::AlignLeft, text);
        }
    }
    // A negative coordinate on either axis means no pointer is known, which matches SceneState's
    // default of -1,-1.
    if (state.pointer.x() >= 0 && state.pointer.y() >= 0) {
        // pointer is in view coordinates but the painter works in desktop coordinates, so the
        // view's top left is added back before drawing.
        const QPoint at = state.pointer + view.topLeft();
        // A 3 px black cross drawn under a 1 px white one keeps the 24 px marker visible on light
        // and dark blocks alike.
        painter.setPen(QPen(Qt::black, 3));
        painter.drawLine(at - QPoint(12, 0), at + QPoint(12, 0));
        painter.drawLine(at - QPoint(0, 12), at + QPoint(0, 12));
        painter.setPen(QPen(Qt::white, 1));
        painter.drawLine(at - QPoint(12, 0), at + QPoint(12, 0));
        painter.drawLine(at - QPoint(0, 12), at + QPoint(0, 12));
    }
}

void Scene::renderChange(const SceneState& state, int percent, QImage& image)
{
    ensureImage(image, viewRect(state.screens, state.selected).size());
    // frame modulo 200 gives a shade in 0..199 that differs between consecutive frames, so the
    // band changes every time: frame 5 gives RGB(5, 250, 35).
    const auto shade = static_cast<int>(state.frame % 200);
    const QColor changing(shade, 255 - shade, (shade * 7) % 256);
    // The band is an integer share of the height: 1080 at 25% gives a 270 px band starting at y
    // 405, which centres it.
    const int band = image.height() * percent / 100;
    // At 100% or more, the whole picture is one colour and the background fill is skipped.
    if (band >= image.height()) {
        image.fill(changing);
        return;
    }
    image.fill(backgroundColour());
    // The temporary QPainter is destroyed at the end of the statement, before the image is used
    // again.
    QPainter(&image).fillRect(0, (image.height() - band) / 2, image.width(), band, changing);
}

QImage Scene::cursor(const QString& name, QPoint& hotSpot)
{
    // Every shape is drawn on the same transparent 32x32 ARGB32 canvas, so only painted pixels
    // become opaque.
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // With antialiasing off, edges stay fully opaque pixels instead of partly transparent ones.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::white);
    // The cross is a 4 px black bar with a 2 px white core on each axis, and its hot spot is in
    // the middle.
    if (name == QLatin1String("cross")) {
        painter.fillRect(14, 2, 4, 28, Qt::black);
        painter.fillRect(2, 14, 28, 4, Qt::black);
        painter.fillRect(15, 3, 2, 26, Qt::white);
        painter.fillRect(3, 15, 26, 2, Qt::white);
        hotSpot = QPoint(16, 16);
    } else if (name == QLatin1String("ibeam")) {
        painter.fillRect(14, 4, 4, 24, Qt::black);
        painter.fillRect(10, 2, 12, 3, Qt::black);
        painter.fillRect(10, 27, 12, 3, Qt::black);
        hotSpot = QPoint(16, 16);
    } else if (name == QLatin1String("hand")) {
        painter.drawRoundedRect(8, 12, 16, 16, 4, 4);
        painter.drawRect(12, 2, 5, 12);
        hotSpot = QPoint(14, 2);
    } else {
        QPainterPath arrow;
        arrow.moveTo(1, 1);
        arrow.lineTo(1, 22);
        arrow.lineTo(7, 17);
        arrow.lineTo(12, 27);
        arrow.lineTo(16, 25);
        arrow.lineTo(11, 16);
        arrow.lineTo(19, 16);
        arrow.closeSubpath();
        painter.drawPath(arrow);
        hotSpot = QPoint(1, 1);
    }
    return image;
}
