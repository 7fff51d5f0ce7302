// Paints the action bar's icons into a folder, with the resource file that
// lists them, at build time: the bar's pictures are our own drawings, kept as
// code so that they can be read and changed like the rest of the program.
//   painticons <output folder>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTextStream>

#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Drawn twice the size they are shown at, for high-density screens.
constexpr int SCALE = 2;
// The logical edge of a square icon. The painters below draw in a 24 by 24 space and main scales
// that by SCALE, so a SIZE icon becomes a 48 by 48 image.
constexpr int SIZE = 24;

// The normal stroke colour. DIMMED marks the disabled variants, and only the selection tick uses
// WHITE.
const QColor LIGHT(222, 224, 226);
const QColor DIMMED(118, 124, 131);
const QColor WHITE(255, 255, 255);

// One icon to produce: the file name it is saved under, its logical width, and a callback that
// draws in logical units on a painter that is already scaled and antialiased.
struct Icon
{
    const char* name;
    // Height is not stored: main makes it 16 when the width is 16 and SIZE otherwise, so the
    // 10-wide icon is 10 by 24.
    int width;
    std::function<void(QPainter&)> paint;
};

// Round caps and joins keep stroke ends round. A zero-length line drawn with this pen, as
// drawPoint makes, shows as a dot as wide as the pen.
QPen pen(const QColor& colour, qreal width = 1.8)
{
    return QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// Draws four L-shaped corner marks. With inward false, each L's tip sits at an outer point such as
// (4,4), and its arms run 0.7 of the way towards the inner point (10,10), which is 4.2 units right
// and 4.2 units down. With inward true, the tip is the inner point and the arms reach back towards
// the outer one by the same 4.2 units.
void corners(QPainter& p, bool inward)
{
    p.setPen(pen(LIGHT, 2));
    // Each corner as an L whose tip points out of (or into) the frame.
    const qreal a = 4, b = 10, c = 14, d = 20;
    const QPointF tips[4] = {{a, a}, {d, a}, {a, d}, {d, d}};
    const QPointF inner[4] = {{b, b}, {c, b}, {b, c}, {c, c}};
    for (int i = 0; i < 4; ++i) {
        const QPointF tip = inward ? inner[i] : tips[i];
        const QPointF other = inward ? tips[i] : inner[i];
        const qreal dx = (other.x() - tip.x()) * 0.7, dy = (other.y() - tip.y()) * 0.7;
        p.drawLine(tip, tip + QPointF(dx, 0));
        p.drawLine(tip, tip + QPointF(0, dy));
    }
}

// Draws a monitor outline with no fill. The optional stand is a 3-unit stem under the glass's
// centre and an 8-unit foot half a unit lower; twoScreens leaves it off the back screen so only
// the front screen has one.
void screen(QPainter& p, const QRectF& glass, const QColor& colour, bool stand = true)
{
    p.setPen(pen(colour));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(glass, 1.5, 1.5);
    if (stand) {
        const qreal x = glass.center().x();
        p.drawLine(QPointF(x, glass.bottom()), QPointF(x, glass.bottom() + 3));
        p.drawLine(QPointF(x - 4, glass.bottom() + 3.5), QPointF(x + 4, glass.bottom() + 3.5));
    }
}

// Fills the speaker body in the colour it is outlined with, then clears the brush so that shapes
// drawn after it in the same icon, such as the volume arcs, stay unfilled.
void speaker(QPainter& p, const QColor& colour)
{
    QPainterPath body;
    body.moveTo(3, 9);
    body.lineTo(7, 9);
    body.lineTo(12, 4.5);
    body.lineTo(12, 19.5);
    body.lineTo(7, 15);
    body.lineTo(3, 15);
    body.closeSubpath();
    p.setPen(pen(colour));
    p.setBrush(colour);
    p.drawPath(body);
    p.setBrush(Qt::NoBrush);
}

// Two diagonals crossing at centre, each reaching half units along both axes. With half 3 at
// (18,12), the cross spans 15 to 21 in x and 9 to 15 in y.
void crossAt(QPainter& p, const QPointF& centre, qreal half, const QColor& colour)
{
    p.setPen(pen(colour, 2));
    p.drawLine(centre + QPointF(-half, -half), centre + QPointF(half, half));
    p.drawLine(centre + QPointF(-half, half), centre + QPointF(half, -half));
}

// Eight teeth, one every 45 degrees. Each is a radial stroke from 6.5 to 9 units out, drawn in a
// translated and rotated painter state, and save/restore returns the transform before the next
// tooth.
void gear(QPainter& p, const QColor& colour)
{
    p.setPen(pen(colour, 2.6));
    const QPointF centre(12, 12);
    for (int i = 0; i < 8; ++i) {
        p.save();
        p.translate(centre);
        p.rotate(45.0 * i);
        p.drawLine(QPointF(0, -6.5), QPointF(0, -9));
        p.restore();
    }
    p.setPen(pen(colour, 2));
    p.drawEllipse(centre, 5.5, 5.5);
    p.drawEllipse(centre, 2, 2);
}

void twoScreens(QPainter& p, const QColor& colour)
{
    screen(p, QRectF(2.5, 4, 12, 9), colour, false);
    screen(p, QRectF(9.5, 9, 12, 9), colour);
}

// Moves the origin to the icon's centre so the pin can be turned about it. The unpinned pin is
// tilted 45 degrees and hollow; the pinned one stands upright and filled. The transform is not
// restored, because main ends the painter right after the callback.
void pin(QPainter& p, bool pinned)
{
    p.translate(12, 12);
    if (!pinned)
        p.rotate(45);
    p.setPen(pen(LIGHT));
    p.setBrush(pinned ? QBrush(LIGHT) : QBrush(Qt::NoBrush));
    QPainterPath head;
    head.moveTo(-3.5, -9);
    head.lineTo(3.5, -9);
    head.lineTo(3, -2.5);
    head.lineTo(6, 1.5);
    head.lineTo(-6, 1.5);
    head.lineTo(-3, -2.5);
    head.closeSubpath();
    p.drawPath(head);
    p.drawLine(QPointF(0, 1.5), QPointF(0, 9.5));
}

// Two chevrons at x 9 and 15. With pointLeft true, dir is 1 and each arm runs from x+3 to a tip at
// x-3, so the point faces left; with pointLeft false, the signs flip and the point faces right.
void chevrons(QPainter& p, bool pointLeft)
{
    p.setPen(pen(LIGHT, 2));
    const qreal dir = pointLeft ? 1 : -1;
    for (qreal x : {9.0, 15.0}) {
        p.drawLine(QPointF(x + 3 * dir, 6), QPointF(x - 3 * dir, 12));
        p.drawLine(QPointF(x - 3 * dir, 12), QPointF(x + 3 * dir, 18));
    }
}

// Every icon main writes, in the order of the resource list. The names must match the file names
// the menus ask for, such as the ones passed to addEntry.
std::vector<Icon> icons()
{
    return {
        {"icon-full-screen.png", SIZE, [](QPainter& p) { corners(p, false); }},
        {"icon-optimal-fit-collapse.png", SIZE, [](QPainter& p) { corners(p, true); }},
        {"icon-actions.png", SIZE,
         [](QPainter& p) {
             // A keyboard.
             p.setPen(pen(LIGHT));
             p.drawRoundedRect(QRectF(2.5, 6.5, 19, 11), 2, 2);
             p.setPen(pen(LIGHT, 1.6));
             // Five key dots across the upper row; the last one sits at 18.
             for (qreal x : {6.0, 9.5, 13.0, 16.5, 19.0 - 1})
                 p.drawPoint(QPointF(x, 10));
             p.drawLine(QPointF(7.5, 14), QPointF(16.5, 14));
         }},
        {"icon-view.png", SIZE,
         [](QPainter& p) {
             // An eye.
             QPainterPath lid;
             lid.moveTo(2, 12);
             // Two quadratic curves share the end points, with control points above and below the
             // centre, and together they form the almond outline of the lid.
             lid.quadTo(12, 2, 22, 12);
             lid.quadTo(12, 22, 2, 12);
             p.setPen(pen(LIGHT));
             p.drawPath(lid);
             // The brush is set only after the lid is stroked, so the outline stays hollow and
             // only the pupil is filled.
             p.setBrush(LIGHT);
             p.drawEllipse(QPointF(12, 12), 3, 3);
         }},
        {"icon-multimonitor.png", SIZE, [](QPainter& p) { twoScreens(p, LIGHT); }},
        {"icon-multimonitor-disabled.png", SIZE, [](QPainter& p) { twoScreens(p, DIMMED); }},
        {"icon-volume.png", SIZE,
         [](QPainter& p) {
             speaker(p, LIGHT);
             // Qt measures arc angles in sixteenths of a degree, counter-clockwise from three
             // o'clock. A start of -50*16 with a span of 100*16 gives an arc facing right, from
             // -50 to +50 degrees.
             p.drawArc(QRectF(9, 8, 8, 8), -50 * 16, 100 * 16);
             p.drawArc(QRectF(8, 4.5, 14, 15), -50 * 16, 100 * 16);
         }},
        {"icon-volume-mute.png", SIZE,
         [](QPainter& p) {
             speaker(p, LIGHT);
             crossAt(p, QPointF(18, 12), 3, LIGHT);
         }},
        {"icon-volume-mute-disabled.png", SIZE,
         [](QPainter& p) {
             speaker(p, DIMMED);
             crossAt(p, QPointF(18, 12), 3, DIMMED);
         }},
        {"icon-setting.png", SIZE, [](QPainter& p) { gear(p, LIGHT); }},
        {"icon-setting-disabled.png", SIZE, [](QPainter& p) { gear(p, DIMMED); }},
        {"icon-help.png", SIZE,
         [](QPainter& p) {
             p.setPen(pen(LIGHT));
             p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
             QPainterPath hook;
             hook.moveTo(9, 9.5);
             hook.cubicTo(9, 5.5, 15.5, 5.5, 15.5, 9.2);
             hook.cubicTo(15.5, 11.5, 12, 11.5, 12, 14);
             p.drawPath(hook);
             p.setPen(pen(LIGHT, 2.4));
             // The wider pen makes this point the question mark's dot.
             p.drawPoint(QPointF(12, 17.2));
         }},
        {"icon-pin-panel.png", SIZE, [](QPainter& p) { pin(p, true); }},
        {"icon-unpin-panel.png", SIZE, [](QPainter& p) { pin(p, false); }},
        {"icon-collapse-panel.png", SIZE, [](QPainter& p) { chevrons(p, true); }},
        {"icon-expand-panel.png", SIZE, [](QPainter& p) { chevrons(p, false); }},
        {"icon-draggable-dots.png", 10,
         [](QPainter& p) {
             // Two columns of three dots in a 10-wide icon; main still makes it 24 tall.
             p.setPen(pen(DIMMED, 2.4));
             for (qreal y : {7.0, 12.0, 17.0}) {
                 p.drawPoint(QPointF(3, y));
                 p.drawPoint(QPointF(7, y));
             }
         }},
        {"icon-send-ctrl-alt-del.png", SIZE,
         [](QPainter& p) {
             // Three keys pressed together.
             p.setPen(pen(LIGHT, 1.5));
             for (qreal x : {2.5, 9.5, 16.5})
                 p.drawRoundedRect(QRectF(x, 8.5, 5.5, 7), 1.2, 1.2);
         }},
        {"icon-lock-computer.png", SIZE,
         [](QPainter& p) {
             p.setPen(pen(LIGHT));
             // The shackle is the upper half of the ellipse, from 0 to 180 degrees, with short
             // legs from its ends down to the body's top edge at 11.
             p.drawArc(QRectF(7.5, 3.5, 9, 11), 0, 180 * 16);
             p.drawLine(QPointF(7.5, 9), QPointF(7.5, 11));
             p.drawLine(QPointF(16.5, 9), QPointF(16.5, 11));
             p.setBrush(LIGHT);
             // The brush set above fills the body, while the shackle stays an outline.
             p.drawRoundedRect(QRectF(5, 11, 14, 9.5), 1.5, 1.5);
         }},
        {"icon-best-fit.png", SIZE,
         [](QPainter& p) {
             screen(p, QRectF(3, 4, 18, 13), LIGHT);
             p.setPen(pen(LIGHT, 1.5));
             // A diagonal from (7,8) to (17,13) with two short strokes at each end, forming an
             // arrow head at both ends.
             p.drawLine(QPointF(7, 8), QPointF(17, 13));
             p.drawLine(QPointF(7, 8), QPointF(10, 8));
             p.drawLine(QPointF(7, 8), QPointF(7, 10.5));
             p.drawLine(QPointF(17, 13), QPointF(14, 13));
             p.drawLine(QPointF(17, 13), QPointF(17, 10.5));
         }},
        {"icon-scaled.png", SIZE,
         [](QPainter& p) {
             screen(p, QRectF(3, 4, 18, 13), LIGHT);
             p.setBrush(LIGHT);
             p.drawRect(QRectF(7.5, 7.5, 9, 6));
         }},
        {"icon-original.png", SIZE,
         [](QPainter& p) {
             // "1:1" as strokes.
             p.setPen(pen(LIGHT, 2));
             // Each numeral is a vertical stroke with a flag leaning left from its top, and the
             // two thick points between them make the colon.
             for (qreal x : {6.0, 17.0}) {
                 p.drawLine(QPointF(x, 6), QPointF(x, 18));
                 p.drawLine(QPointF(x, 6), QPointF(x - 2.5, 8.5));
             }
             p.setPen(pen(LIGHT, 2.6));
             p.drawPoint(QPointF(11.5, 9.5));
             p.drawPoint(QPointF(11.5, 15));
         }},
        {"icon-show-all-monitors.png", SIZE,
         [](QPainter& p) {
             p.setPen(pen(LIGHT, 1.5));
             for (qreal x : {3.0, 12.5})
                 for (qreal y : {4.0, 12.5})
                     p.drawRoundedRect(QRectF(x, y, 8.5, 7), 1, 1);
         }},
        {"icon-show-next-monitor.png", SIZE,
         [](QPainter& p) {
             // A smaller screen leaves the lower right free for an arrow pointing right: a shaft
             // along y 19 and two strokes meeting at its tip (21.5,19).
             screen(p, QRectF(2.5, 4, 14, 11), LIGHT);
             p.setPen(pen(LIGHT, 1.8));
             p.drawLine(QPointF(13, 19), QPointF(21.5, 19));
             p.drawLine(QPointF(21.5, 19), QPointF(18.5, 16));
             p.drawLine(QPointF(21.5, 19), QPointF(18.5, 22));
         }},
        {"icon-monitor.png", SIZE, [](QPainter& p) { screen(p, QRectF(3, 4, 18, 13), LIGHT); }},
        {"icon-current-selected.png", 16,
         [](QPainter& p) {
             // A white tick in a 16 by 16 icon.
             p.setPen(pen(WHITE, 2));
             p.drawLine(QPointF(3, 8.5), QPointF(6.5, 12));
             p.drawLine(QPointF(6.5, 12), QPointF(13, 4.5));
         }},
    };
}

} // namespace

// Exit status is 2 for a wrong argument count, 1 when a folder or file cannot be made or written,
// and otherwise 0 unless the list's stream reports a problem.
int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: painticons <output folder>\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    // mkpath also succeeds when the folder already exists, so a rerun can write over earlier
    // output.
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "painticons: cannot make %s\n", argv[1]);
        return 1;
    }
    QFile list(folder + QStringLiteral("/actionbaricons.qrc"));
    // The list is rewritten from the start on every run.
    if (!list.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "painticons: cannot write the resource list\n");
        return 1;
    }
    QTextStream qrc(&list);
    // Every file is registered under this prefix, so the images are reachable as
    // :/viewer/action_bar/<name>.
    qrc << "<RCC>\n  <qresource prefix=\"/viewer/action_bar\">\n";
    for (const Icon& icon : icons()) {
        // The 10-wide icon becomes a 20 by 48 image and the tick a 32 by 32 image.
        const int height = icon.width == 16 ? 16 : SIZE;
        // Premultiplied ARGB filled with transparent gives a clear background, so only the strokes
        // are opaque.
        QImage image(icon.width * SCALE, height * SCALE, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        // Scaling the painter lets each callback draw in logical units: a line at x 12 lands on
        // pixel 24.
        painter.scale(SCALE, SCALE);
        icon.paint(painter);
        painter.end();
        image.setDevicePixelRatio(SCALE);
        // Qt picks the high-density variant by the "@2x" name; the plain name
        // is the same drawing shown at half size where no variant is asked for.
        const QString name = QString::fromLatin1(icon.name);
        const QString base = name.chopped(4);
        // The full-size image is saved as the @2x file, and a smooth half-size copy, such as 48 by
        // 48 down to 24 by 24, under the plain name. The || stops at the first failure, and the
        // run ends before this icon's list entry is written.
        if (!image.save(folder + QLatin1Char('/') + base + QStringLiteral("@2x.png")) ||
            !image.scaled(image.size() / SCALE, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                 .save(folder + QLatin1Char('/') + name)) {
            std::fprintf(stderr, "painticons: cannot write %s\n", icon.name);
            return 1;
        }
        // Both files of the icon go into the list, the plain name first.
        qrc << "    <file>" << name << "</file>\n    <file>" << base << "@2x.png</file>\n";
    }
    qrc << "  </qresource>\n</RCC>\n";
    // Exit code 1 when the stream reports a problem with the list.
    return qrc.status() == QTextStream::Ok ? 0 : 1;
}
