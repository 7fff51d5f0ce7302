#pragma once

#include <cstdint>

namespace remoting::embedded {

struct DesktopRect
{
    std::int32_t x = 0, y = 0, width = 0, height = 0;
};

// One picture of the remote desktop, handed to the view, which owns it from
// then on: its pixels stay valid until the view deletes it. 32 bits per pixel,
// rows packed, each pixel the 32-bit value 0xffRRGGBB in host byte order.
class DesktopFrame
{
public:
    virtual ~DesktopFrame() = default;
    virtual std::int32_t width() const = 0;
    virtual std::int32_t height() const = 0;
    virtual std::int32_t stride() const = 0; // bytes per row: width * 4
    virtual const std::uint8_t* data() const = 0;
    // The parts whose pixels differ from the frame handed to the view before
    // this one: the whole frame for the first, after a size change, and
    // wherever the library does not know better.
    virtual std::int32_t changed_rect_count() const { return 1; }
    virtual DesktopRect changed_rect(std::int32_t index) const
    {
        return index == 0 ? DesktopRect{0, 0, width(), height()} : DesktopRect{};
    }
};

// The remote pointer's shape, handed to the view, which deletes it. Pixels are
// 32-bit ARGB (not premultiplied), rows packed.
class CursorShape
{
public:
    virtual ~CursorShape() = default;
    virtual std::int32_t width() const = 0;
    virtual std::int32_t height() const = 0;
    virtual std::int32_t hotspot_x() const = 0;
    virtual std::int32_t hotspot_y() const = 0;
    virtual const std::uint8_t* data() const = 0;
};

} // namespace remoting::embedded
