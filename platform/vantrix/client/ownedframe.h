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
    SharedDesktopFrame(std::int32_t width, std::int32_t height, std::shared_ptr<const PixelBuffer> pixels)
        : m_width(width), m_height(height), m_pixels(std::move(pixels))
    {
    }

    std::int32_t width() const override { return m_width; }
    std::int32_t height() const override { return m_height; }
    std::int32_t stride() const override { return m_width * 4; }
    const std::uint8_t* data() const override { return m_pixels->data(); }

private:
    std::int32_t m_width;
    std::int32_t m_height;
    std::shared_ptr<const PixelBuffer> m_pixels;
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
