#pragma once

#include <QImage>
#include <QRect>
#include <QSize>

#include <cstdint>
#include <vector>

// Smooth scaling (area averaging where the picture shrinks, bilinear where it
// grows) of 32-bit pictures of one size into another, any part at a time:
// every target pixel is computed from the source alone, so a picture brought
// up to date part by part is the very picture scaled whole, without seams.
class TileScaler final
{
public:
    TileScaler(const QSize& source, const QSize& target);

    QSize sourceSize() const { return m_source; }
    QSize targetSize() const { return m_target; }
    // The target pixels that depend on the source pixels in `changed`.
    QRect targetArea(const QRect& changed) const;
    // Writes the pixels of `area` (target coordinates) of `target` from
    // `source`; both must have the sizes given at construction, 32 bits a pixel.
    void scale(const QImage& source, QImage& target, const QRect& area) const;

private:
    // Which source pixels make one target pixel along one axis, and how much each counts.
    struct Axis
    {
        int taps = 0;                       // weights per target pixel
        std::vector<int> first;             // first source pixel of each target pixel
        std::vector<std::uint32_t> weights; // `taps` per target pixel, in 256ths summing to 256
        // The first and one past the last target pixel that each source pixel reaches.
        std::vector<int> reachFrom, reachTo;
    };
    static Axis makeAxis(int source, int target);

    QSize m_source;
    QSize m_target;
    Axis m_x;
    Axis m_y;
};
