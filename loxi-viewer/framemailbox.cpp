#include "loxi-viewer/framemailbox.h"

bool FrameMailbox::post(ImageFramePtr image, DesktopFramePtr frame)
{
    return m_box.post({std::move(image), std::move(frame)});
}

std::pair<ImageFramePtr, DesktopFramePtr> FrameMailbox::take()
{
    return m_box.take().value_or(std::pair<ImageFramePtr, DesktopFramePtr>());
}
