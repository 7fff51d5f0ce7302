#pragma once

#include <QImage>

#include <cstdint>
#include <vector>

// Turns successive pictures into Rects messages: only the 64x64 tiles that
// changed since the last picture travel, merged into runs along each band of
// tiles; when most of the picture changed it travels whole. Raw pixels: on
// loopback, copying beats any compression we could run at full frame rate.
class TileEncoder final
{
public:
    static constexpr int kTile = 64;

    // Appends the messages for `image` (RGB32) and keeps it as the picture the
    // peer has; `image` gets back the older picture's memory, to be drawn over
    // whole. Returns false when nothing changed.
    bool encode(QImage& image, std::vector<std::uint8_t>& out);
    // The next picture travels whole.
    void reset() { m_previous = QImage(); }

private:
    QImage m_previous;
};
