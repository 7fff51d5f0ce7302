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

ImageFramePtr makeImage(const DesktopFramePtr& frame, QImage::Format format, int fitType, const QSize& target)
{
    if (!frame || !frame->data() || frame->width() <= 0 || frame->height() <= 0)
        return std::make_shared<QImage>();
    if (scales(fitType) && format == QImage::Format_RGB32)
        return ScaledCanvas(target).update(frame, QRect(0, 0, frame->width(), frame->height()));
    // Read-only over the frame's pixels; the image holds a reference to the
    // frame, so the pixels live as long as any copy of the image does.
    QImage wrapped(frame->data(), frame->width(), frame->height(), frame->stride(), QImage::Format_RGB32,
                   &releaseFrame, new DesktopFramePtr(frame));
    if (format != QImage::Format_RGB32)
        wrapped = wrapped.convertToFormat(format);
    if (!scales(fitType))
        return std::make_shared<QImage>(std::move(wrapped));
    if (target.isEmpty())
        return std::make_shared<QImage>();
    return std::make_shared<QImage>(wrapped.scaled(target, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

} // namespace framescaling
