#include "loxi-viewer/framescaling.h"

#include "loxi-viewer/scaledcanvas.h"

namespace framescaling {

namespace {

void releaseFrame(void* info)
{
    delete static_cast<DesktopFramePtr*>(info);
}

} // namespace

bool scales(int fitType)
{
    return fitType == RspViewer::FitToHeight || fitType == RspViewer::FitToWidth ||
           fitType == RspViewer::FitScale;
}

ImageFramePtr makeImage(const DesktopFramePtr& frame, int fitType, const QSize& target)
{
    if (!frame || !frame->data() || frame->width() <= 0 || frame->height() <= 0)
        return std::make_shared<QImage>();
    if (scales(fitType)) {
        if (target.isEmpty())
            return std::make_shared<QImage>();
        return ScaledCanvas(target).update(frame, QRect(0, 0, frame->width(), frame->height()));
    }
    // Read-only over the frame's pixels; the image holds a reference to the
    // frame, so the pixels live as long as any copy of the image does.
    return std::make_shared<QImage>(frame->data(), frame->width(), frame->height(), frame->stride(),
                                    QImage::Format_RGB32, &releaseFrame, new DesktopFramePtr(frame));
}

} // namespace framescaling
