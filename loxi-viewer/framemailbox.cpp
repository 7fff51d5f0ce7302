#include "loxi-viewer/framemailbox.h"

bool FrameMailbox::post(ImageFramePtr image, DesktopFramePtr frame)
{
    ImageFramePtr oldImage;
    DesktopFramePtr oldFrame;
    bool wasEmpty = false;
    {
        const QMutexLocker locker(&m_mutex);
        // The replaced ones are released outside the lock.
        oldImage = std::exchange(m_image, std::move(image));
        oldFrame = std::exchange(m_frame, std::move(frame));
        wasEmpty = !m_full;
        m_full = true;
    }
    return wasEmpty;
}

std::pair<ImageFramePtr, DesktopFramePtr> FrameMailbox::take()
{
    const QMutexLocker locker(&m_mutex);
    m_full = false;
    return {std::exchange(m_image, nullptr), std::exchange(m_frame, nullptr)};
}
