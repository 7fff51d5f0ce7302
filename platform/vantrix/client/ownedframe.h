#pragma once

#include "remoting/desktopframe.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace vantrix {

// Pixels of one picture. The session writes only into buffers that no frame
// holds, so a frame's pixels never change under its holder.
using PixelBuffer = std::vector<std::uint8_t>;

// A picture that shares its pixel memory with the session's buffer pool and
// keeps it alive, also past the session's end.
class SharedDesktopFrame final : public remoting::embedded::DesktopFrame
{
public:
    // `changed`: empty for the whole frame.
    SharedDesktopFrame(std::int32_t width, std::int32_t height, std::shared_ptr<const PixelBuffer> pixels,
                       std::vector<remoting::embedded::DesktopRect> changed)
        : m_width(width), m_height(height), m_pixels(std::move(pixels)), m_changed(std::move(changed))
    {
    }

    std::int32_t width() const override { return m_width; }
    std::int32_t height() const override { return m_height; }
    std::int32_t stride() const override { return m_width * 4; }
    const std::uint8_t* data() const override { return m_pixels->data(); }
    std::int32_t changed_rect_count() const override
    {
        return m_changed.empty() ? DesktopFrame::changed_rect_count() : std::int32_t(m_changed.size());
    }
    remoting::embedded::DesktopRect changed_rect(std::int32_t index) const override
    {
        if (m_changed.empty())
            return DesktopFrame::changed_rect(index);
        return index >= 0 && std::size_t(index) < m_changed.size() ? m_changed[std::size_t(index)]
                                                                   : remoting::embedded::DesktopRect{};
    }

private:
    std::int32_t m_width;
    std::int32_t m_height;
    std::shared_ptr<const PixelBuffer> m_pixels;
    std::vector<remoting::embedded::DesktopRect> m_changed;
};

class OwnedCursorShape final : public remoting::embedded::CursorShape
{
public:
    OwnedCursorShape(std::int32_t width, std::int32_t height, std::int32_t hotX, std::int32_t hotY,
                     const std::uint8_t* pixels);

    std::int32_t width() const override { return m_width; }
    std::int32_t height() const override { return m_height; }
    std::int32_t hotspot_x() const override { return m_hotX; }
    std::int32_t hotspot_y() const override { return m_hotY; }
    const std::uint8_t* data() const override { return m_pixels.get(); }

private:
    std::int32_t m_width;
    std::int32_t m_height;
    std::int32_t m_hotX;
    std::int32_t m_hotY;
    std::unique_ptr<std::uint8_t[]> m_pixels;
};

} // namespace vantrix
