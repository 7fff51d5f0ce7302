/*
 * A QTimer steps a wrapping frame index, and each step repaints that frame through the painter and
 * emits it; no pixmap is kept between frames.
 */
#include "loxi-viewer/paintedanimation.h"

PaintedAnimation::PaintedAnimation(FramePainter painter, int frameCount, std::chrono::milliseconds interval,
                                   QObject* parent)
    : QObject(parent), m_painter(std::move(painter)), m_frameCount(qMax(frameCount, 1))
{
    m_timer.setInterval(interval);
    connect(&m_timer, &QTimer::timeout, this, &PaintedAnimation::advance);
}

PaintedAnimation::~PaintedAnimation() = default;

void PaintedAnimation::start()
{
    m_frame = 0;
    Q_EMIT frameChanged(m_painter(m_frame));
    m_timer.start();
}

void PaintedAnimation::stop()
{
    m_timer.stop();
}

void PaintedAnimation::advance()
{
    // The constructor clamps m_frameCount to at least 1, so this modulo never divides by zero;
    // with 3 frames the index runs 0, 1, 2, 0.
    m_frame = (m_frame + 1) % m_frameCount;
    Q_EMIT frameChanged(m_painter(m_frame));
}
