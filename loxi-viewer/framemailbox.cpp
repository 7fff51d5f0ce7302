/*
 * Wraps LatestMailbox for frame images: a replaced image's changed region is merged into the newer
 * one, and an empty box yields a default, all-null TransformedFrame.
 */
#include "loxi-viewer/framemailbox.h"

#include "loxi-viewer/scaledcanvas.h"

bool FrameMailbox::post(TransformedFrame transformed)
{
    return m_box.post(std::move(transformed), [](TransformedFrame& newer, const TransformedFrame& replaced) {
        ScaledCanvas::addChanges(newer.changed, replaced.changed);
    });
}

TransformedFrame FrameMailbox::take()
{
    return m_box.take().value_or(TransformedFrame());
}
