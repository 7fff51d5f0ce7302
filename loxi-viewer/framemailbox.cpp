#include "loxi-viewer/framemailbox.h"

namespace {

// Past this many rectangles the changes that wait count as their bounding
// rectangle: a union of many scattered changes costs more to keep than the
// pixels cost to paint.
constexpr int kMaxChangedRects = 1024;

} // namespace

bool FrameMailbox::post(TransformedFrame transformed)
{
    return m_box.post(std::move(transformed), [](TransformedFrame& newer, const TransformedFrame& replaced) {
        newer.changed += replaced.changed;
        if (newer.changed.rectCount() > kMaxChangedRects)
            newer.changed = newer.changed.boundingRect();
    });
}

TransformedFrame FrameMailbox::take()
{
    return m_box.take().value_or(TransformedFrame());
}
