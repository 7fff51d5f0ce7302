#pragma once

#include "remoting/desktopframe.h"
#include "remoting/errors.h"
#include "remoting/limits.h"
#include "remoting/records.h"

#include <cstdint>

namespace remoting::embedded {

// What the embedding program implements to follow a session. Every callback
// runs on a thread of the library, never on the thread that called Connect;
// callbacks of one session never overlap. OnDisconnected comes exactly once per
// accepted Connect and is the session's last callback.
class ExternalView
{
public:
    virtual ~ExternalView() = default;
    virtual void OnConnected() = 0;
    virtual void OnDisconnected(RErrorCode error) = 0;
    virtual void OnRouteChanged(RRouteType type) = 0;
    // The view owns the frame and deletes it when done.
    virtual void OnFrame(DesktopFrame* frame) = 0;
    // The view owns the shape and deletes it when done.
    virtual void OnCursorShape(CursorShape* shape) = 0;
    virtual void OnClipboardEvent(const ClipboardEventParams& params) = 0;
    virtual void OnDesktopSize(std::uint32_t width, std::uint32_t height, std::uint32_t dpi_x,
                               std::uint32_t dpi_y) = 0;
    virtual void OnAudioPlayerReset(std::uint32_t sampling_rate_hz, std::uint32_t channels,
                                    std::uint32_t sample_size_bytes, std::uint32_t frame_size_ms,
                                    std::uint32_t buffer_size) = 0;
    // The answer to EmbeddedClient::SelectScreen; total_screens is 0 (not
    // known) or more, as the device reports it: never negative, but it may
    // exceed kMaxScreens.
    virtual void OnSelectScreen(bool success, std::int32_t total_screens) = 0;
};

} // namespace remoting::embedded
