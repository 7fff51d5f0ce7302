/*
 * Paints the viewer's icons, spinner frames and central background with QPainter instead of
 * loading images. Each picture starts from canvas, a transparent pixmap sized by the application's
 * device pixel ratio, and is drawn in logical units of its box. The 96-unit page icons share
 * paintScreen's monitor and paintBadge's disc at its lower right. Each animation frame is its own
 * pixmap from paintRing, which lights the dot picked by the frame number. Callers step that
 * number, and it is reduced modulo SPINNER_FRAMES.
 */
#include "loxi-viewer/viewerartwork.h"

#include <QGuiApplication>
#include <QPainter>
#include <QtMath>

namespace viewerartwork {

namespace {

const QColor SCREEN_FRAME(215, 217, 219);
const QColor SCREEN_GLASS(52, 58, 66);
const QColor LINK_GREEN(86, 196, 96);
const QColor REFUSED_RED(232, 72, 64);
const QColor WAITING_AMBER(255, 168, 38);

QPixmap canvas(int size)
{
    // Without a QGuiApplication the ratio falls back to 1. Pixel sizes round up: at ratio 1.25 a
    // 96-unit box becomes 120 x 120, and at 1.5 a 28-unit box becomes 42 x 42.
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    QPixmap pixmap(qCeil(size * ratio), qCeil(size * ratio));
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// A monitor on its stand, in a 96 x 96 box.
void paintScreen(QPainter& painter)
{
    painter.setPen(QPen(SCREEN_FRAME, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(SCREEN_GLASS);
    painter.drawRoundedRect(QRectF(14, 18, 68, 46), 5, 5);
    painter.drawLine(QPointF(48, 64), QPointF(48, 74));
    painter.drawLine(QPointF(34, 76), QPointF(62, 76));
}

// A round badge at the screen's lower right corner.
void paintBadge(QPainter& painter, const QColor& colour)
{
    painter.setPen(QPen(SCREEN_GLASS, 3));
    painter.setBrush(colour);
    painter.drawEllipse(QPointF(72, 66), 16, 16);
}

void paintRing(QPainter& painter, const QPointF& centre, qreal radius, qreal dot, const QColor& colour, int frame)
{
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < SPINNER_FRAMES; ++i) {
        // The dot at the frame's position is brightest; the ones behind it fade.
        const int age = (frame - i + SPINNER_FRAMES) % SPINNER_FRAMES;
        QColor shade = colour;
        shade.setAlphaF(1.0 - 0.75 * age / (SPINNER_FRAMES - 1));
        painter.setBrush(shade);
        // Dot 0 sits at the top, a quarter turn back, and the others follow clockwise on screen
        // because the y axis points down.
        const qreal angle = 2 * M_PI * i / SPINNER_FRAMES - M_PI / 2;
        painter.drawEllipse(centre + QPointF(radius * qCos(angle), radius * qSin(angle)), dot, dot);
    }
}

} // namespace

QPixmap connectingIcon()
{
    QPixmap pixmap = canvas(PAGE_ICON_SIZE);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    paintScreen(painter);
    paintBadge(painter, LINK_GREEN);
    // Two chain links across the badge.
    painter.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    // The links are drawn about the badge's centre after a 45-degree turn. The two 11-unit rounded
    // rects overlap from -1 to 1, so they read as linked.
    painter.translate(72, 66);
    painter.rotate(-45);
    painter.drawRoundedRect(QRectF(-10, -4, 11, 8), 4, 4);
    painter.drawRoundedRect(QRectF(-1, -4, 11, 8), 4, 4);
    return pixmap;
}

QPixmap rejectedIcon()
{
    QPixmap pixmap = canvas(PAGE_ICON_SIZE);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    paintScreen(painter);
    paintBadge(painter, REFUSED_RED);
    painter.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(65, 59), QPointF(79, 73));
    painter.drawLine(QPointF(79, 59), QPointF(65, 73));
    return pixmap;
}

QPixmap approvalFrame(int frame)
{
    QPixmap pixmap = canvas(PAGE_ICON_SIZE);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    paintScreen(painter);
    // The dots run round the middle of the screen while the remote user decides.
    paintRing(painter, QPointF(48, 41), 13, 2.4, WAITING_AMBER, frame % SPINNER_FRAMES);
    return pixmap;
}

QPixmap loadingFrame(int frame)
{
    QPixmap pixmap = canvas(LOADING_SIZE);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    paintRing(painter, QPointF(LOADING_SIZE / 2.0, LOADING_SIZE / 2.0), 10, 2.2, SCREEN_FRAME,
              frame % SPINNER_FRAMES);
    return pixmap;
}

void paintBackground(QPainter& painter, const QRect& area)
{
    painter.fillRect(area, Qt::black);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Two arcs either side of the middle, like a signal going out and coming
    // back, barely lighter than the black.
    const QPointF centre = area.center();
    const qreal unit = qMin(area.width(), area.height()) / 10.0;
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(20, 22, 26), unit / 4, Qt::SolidLine, Qt::RoundCap));
    for (int i = 1; i <= 2; ++i) {
        const qreal r = unit * (2.2 + 1.3 * i);
        const QRectF circle(centre.x() - r, centre.y() - r, 2 * r, 2 * r);
        // drawArc takes sixteenths of a degree, so each circle gets a 70-degree arc centred on 0
        // degrees and one centred on 180. The two radii are 0.35 and 0.48 of the area's shorter
        // side.
        painter.drawArc(circle, -35 * 16, 70 * 16);
        painter.drawArc(circle, 145 * 16, 70 * 16);
    }
    painter.restore();
}

} // namespace viewerartwork
