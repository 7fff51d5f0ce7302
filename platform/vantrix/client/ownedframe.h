#pragma once

#include "remoting/desktopframe.h"

#include <cstdint>
#include <memory>

namespace vantrix {

// A picture with pixel memory of its own, so that it outlives the session.
class OwnedDesktopFrame final : public remoting::embedded::DesktopFrame
{
public:
    OwnedDesktopFrame(std::int32_t width, std::int32_t height, const std::uint8_t* pixels);

    std::int32_t width() const override { return m_width; }
    std::int32_t height() const override { return m_height; }
    std::int32_t stride() const override { return m_width * 4; }
    const std::uint8_t* data() const override { return m_pixels.get(); }

private:
    std::int32_t m_width;
    std::int32_t m_height;
    std::unique_ptr<std::uint8_t[]> m_pixels;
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
