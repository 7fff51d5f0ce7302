#pragma once

#include "loxi-viewer/remoteviewtypes.h"
#include "loxi-viewer/tilescaler.h"

#include <QRegion>

#include <optional>

// The scaled picture of a stream of frames, kept up to date by scaling only
// the parts each frame changed. Two pictures take turns, so the one handed
// out last is not written while the GUI thread may still paint it.
class ScaledCanvas final
{
public:
    explicit ScaledCanvas(const QSize& target);
    Q_DISABLE_COPY_MOVE(ScaledCanvas)

    // The image of `frame` scaled into the target size, keeping its aspect
    // ratio; null for a frame without pixels or an empty target size.
    // `changed`: where it differs from the frame of the last call, in its own
    // coordinates (anything, after a size change).
    ImageFramePtr update(const DesktopFramePtr& frame, const QRegion& changed);
    // Where the image the last update made differs from the one before it
    // (all of it when it is the first of its size).
    const QRegion& lastChange() const { return m_lastChange; }
    // Where a frame says it differs from the one before it.
    static QRegion changedRegion(const remoting::embedded::DesktopFrame& frame);
    // Adds `more` to `changes`. Past MAX_CHANGED_RECTS rectangles they count
    // as their bounding rectangle: a union of many scattered changes costs
    // more to keep than the pixels cost to redo.
    static void addChanges(QRegion& changes, const QRegion& more);
    static constexpr int MAX_CHANGED_RECTS = 1024;

private:
    QSize m_target;
    std::optional<TileScaler> m_scaler;
    QImage m_pictures[2];
    // What each picture lacks of the newest frame, in its own coordinates.
    QRegion m_stale[2];
    int m_next = 0;
    QRegion m_lastChange;
};
