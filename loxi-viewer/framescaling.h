#pragma once

#include "loxi-viewer/remoteviewtypes.h"

#include <QSize>

namespace framescaling {

// The image of a frame for a fit type and a target size: the frame's own
// pixels when nothing is to be scaled (the image then keeps the frame alive),
// otherwise the smooth scaling that keeps the aspect ratio ScaledCanvas makes.
// Null without a frame, for a frame without pixels, and when scaling into an
// empty size.
ImageFramePtr makeImage(const DesktopFramePtr& frame, int fitType, const QSize& target);

// Whether a fit type scales frames into the target size.
bool scales(int fitType);

} // namespace framescaling
