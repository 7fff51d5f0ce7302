/*
 * Gives OwnedCursorShape its own copy of the cursor pixels, so the shape stays valid after the
 * caller's buffer is gone.
 */
#include "ownedframe.h"

#include <cstring>

namespace vantrix {

namespace {

std::unique_ptr<std::uint8_t[]> copyPixels(std::int32_t width, std::int32_t height, const std::uint8_t* pixels)
{
    // Uses four bytes per pixel, so a 32 by 32 cursor copies 4096 bytes.
    const std::size_t size = std::size_t(width) * std::size_t(height) * 4;
    std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[size]);
    std::memcpy(copy.get(), pixels, size);
    return copy;
}

} // namespace

OwnedCursorShape::OwnedCursorShape(std::int32_t width, std::int32_t height, std::int32_t hotX, std::int32_t hotY,
                                   const std::uint8_t* pixels)
    : m_width(width), m_height(height), m_hotX(hotX), m_hotY(hotY), m_pixels(copyPixels(width, height, pixels))
{
}

} // namespace vantrix
