/*
 * Keeps a scaled copy of a frame stream current by rescaling only what changed. changedRegion and
 * addChanges collect a frame's changed rectangles in frame coordinates. update maps them through
 * the tile scaler into target coordinates and adds them to the stale area of both alternating
 * pictures. It then redraws only the stale part of the picture whose turn it is.
 */
#include "loxi-viewer/scaledcanvas.h"

ScaledCanvas::ScaledCanvas(const QSize& target) : m_target(target) {}

QRegion ScaledCanvas::changedRegion(const remoting::embedded::DesktopFrame& frame)
{
    QRegion changed;
    const int count = frame.changed_rect_count();
    for (int i = 0; i < count; ++i) {
        const remoting::embedded::DesktopRect rect = frame.changed_rect(i);
        changed += QRect(rect.x, rect.y, rect.width, rect.height);
    }
    return changed;
}

void ScaledCanvas::addChanges(QRegion& changes, const QRegion& more)
{
    changes += more;
    if (changes.rectCount() > MAX_CHANGED_RECTS)
        changes = changes.boundingRect();
}

ImageFramePtr ScaledCanvas::update(const DesktopFramePtr& frame, const QRegion& changed)
{
    m_lastChange = QRegion();
    if (!frame || !frame->data() || frame->width() <= 0 || frame->height() <= 0)
        return std::make_shared<QImage>();
    const QSize size(frame->width(), frame->height());
    // For a 1920x1080 frame and a 1024x768 target, this gives 1024x576.
    const QSize scaled = size.scaled(m_target, Qt::KeepAspectRatio);
    if (scaled.isEmpty())
        return std::make_shared<QImage>();
    const QImage source(frame->data(), size.width(), size.height(), frame->stride(), QImage::Format_RGB32);
    // A new source or target size rebuilds the scaler and drops both pictures, so each is made
    // whole again on its next turn.
    if (!m_scaler || m_scaler->sourceSize() != size || m_scaler->targetSize() != scaled) {
        m_scaler.emplace(size, scaled);
        for (QImage& picture : m_pictures)
            picture = QImage();
    }
    QRegion area;
    for (const QRect& rect : changed)
        area += m_scaler->targetArea(rect);
    // Both pictures lack this change, so the other one catches up on its own turn.
    for (QRegion& stale : m_stale)
        stale += area;
    QImage& picture = m_pictures[m_next];
    QRegion& stale = m_stale[m_next];
    m_lastChange = area;
    if (picture.isNull()) {
        picture = QImage(scaled, QImage::Format_RGB32);
        stale = picture.rect();
        m_lastChange = picture.rect();
    }
    for (const QRect& rect : stale)
        m_scaler->scale(source, picture, rect);
    stale = QRegion();
    m_next = 1 - m_next;
    // Shares the pixels: should the GUI thread still hold this one when its
    // turn comes again, writing makes a copy first.
    return std::make_shared<QImage>(picture);
}
