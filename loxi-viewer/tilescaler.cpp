#include "loxi-viewer/tilescaler.h"

#include <algorithm>
#include <cmath>

namespace {

// Weights in 256ths. Two colour bytes of a pixel are worked on at once, each
// in 16 bits of a 32-bit word: a sum of weights of 256 times bytes up to 255
// fits those 16 bits.
constexpr std::uint32_t kOne = 256;
constexpr std::uint32_t kLowBytes = 0x00ff00ffu;
constexpr std::uint32_t kHalf = 0x00800080u;

// Adds `weight` times the pixel to the sums of its bytes 0 and 2, and 1 and 3.
inline void accumulate(std::uint32_t pixel, std::uint32_t weight, std::uint32_t& even, std::uint32_t& odd)
{
    even += (pixel & kLowBytes) * weight;
    odd += ((pixel >> 8) & kLowBytes) * weight;
}

inline std::uint32_t pixelOf(std::uint32_t even, std::uint32_t odd)
{
    return (((even + kHalf) >> 8) & kLowBytes) | ((odd + kHalf) & ~kLowBytes);
}

// One row from `count` rows, byte by byte in 16 bits (weights of 256 times
// bytes up to 255 fit), which the compiler turns into vector code.
void combineRows(const std::uint8_t* const* lines, const std::uint16_t* weights, std::size_t count,
                 std::uint8_t* row, std::size_t bytes)
{
    // Two and three rows are the common cases of growing and shrinking,
    // spelled out: a loop over the rows inside would keep this one scalar.
    if (count == 2) {
        const std::uint8_t* a = lines[0];
        const std::uint8_t* b = lines[1];
        const std::uint16_t wa = weights[0], wb = weights[1];
        for (std::size_t i = 0; i < bytes; ++i)
            row[i] = std::uint8_t(std::uint16_t(0x80 + wa * a[i] + wb * b[i]) >> 8);
        return;
    }
    if (count == 3) {
        const std::uint8_t* a = lines[0];
        const std::uint8_t* b = lines[1];
        const std::uint8_t* c = lines[2];
        const std::uint16_t wa = weights[0], wb = weights[1], wc = weights[2];
        for (std::size_t i = 0; i < bytes; ++i)
            row[i] = std::uint8_t(std::uint16_t(0x80 + wa * a[i] + wb * b[i] + wc * c[i]) >> 8);
        return;
    }
    for (std::size_t i = 0; i < bytes; ++i) {
        std::uint16_t sum = 0x80;
        for (std::size_t k = 0; k < count; ++k)
            sum = std::uint16_t(sum + weights[k] * lines[k][i]);
        row[i] = std::uint8_t(sum >> 8);
    }
}

// The target pixels of one row from the combined row; `Taps` fixed where it
// can be, so that the loop over them disappears.
template <int Taps>
void combineColumns(const std::uint32_t* row, const int* first, const std::uint32_t* weights, int taps,
                    std::uint32_t* out, int count)
{
    const int n = Taps > 0 ? Taps : taps;
    for (int x = 0; x < count; ++x) {
        const std::uint32_t* in = row + first[x];
        const std::uint32_t* w = weights + std::size_t(x) * std::size_t(n);
        std::uint32_t even = 0;
        std::uint32_t odd = 0;
        for (int k = 0; k < n; ++k)
            accumulate(in[k], w[k], even, odd);
        out[x] = pixelOf(even, odd);
    }
}

} // namespace

TileScaler::TileScaler(const QSize& source, const QSize& target)
    : m_source(source), m_target(target), m_x(makeAxis(source.width(), target.width())),
      m_y(makeAxis(source.height(), target.height()))
{}

TileScaler::Axis TileScaler::makeAxis(int source, int target)
{
    Axis axis;
    if (source <= 0 || target <= 0)
        return axis;
    const double step = double(source) / target;
    // Shrinking averages every source pixel a target pixel covers; growing
    // interpolates between the two nearest source pixels.
    const bool shrinks = step >= 1.0;
    // As many taps as the widest target pixel covers source pixels: a fixed
    // bound would add taps of weight nought to every pixel.
    axis.taps = 2;
    if (shrinks) {
        axis.taps = 1;
        for (int d = 0; d < target; ++d) {
            const double to = std::min(double(source), (d + 1) * step);
            axis.taps = std::max(axis.taps, int(std::ceil(to)) - int(d * step));
        }
    }
    axis.taps = std::min(source, axis.taps);
    axis.first.resize(std::size_t(target));
    axis.weights.assign(std::size_t(target) * std::size_t(axis.taps), 0);
    std::vector<double> share(std::size_t(axis.taps));
    for (int d = 0; d < target; ++d) {
        std::fill(share.begin(), share.end(), 0.0);
        int first = 0;
        if (shrinks) {
            const double from = d * step;
            const double to = std::min(double(source), (d + 1) * step);
            first = std::min(int(from), source - axis.taps);
            for (int i = int(from); i < source && i < to; ++i)
                share[std::size_t(i - first)] = (std::min(to, i + 1.0) - std::max(from, double(i))) / step;
        } else {
            const double centre = std::clamp((d + 0.5) * step - 0.5, 0.0, double(source - 1));
            first = std::min(int(centre), source - axis.taps);
            const double fraction = centre - first;
            share[0] = 1.0 - fraction;
            if (axis.taps > 1)
                share[1] = fraction;
        }
        axis.first[std::size_t(d)] = first;
        // Rounded weights that still add up to exactly one: a flat colour stays itself.
        std::uint32_t* weights = axis.weights.data() + std::size_t(d) * std::size_t(axis.taps);
        std::uint32_t sum = 0;
        int largest = 0;
        for (int k = 0; k < axis.taps; ++k) {
            weights[k] = std::uint32_t(std::lround(share[std::size_t(k)] * kOne));
            sum += weights[k];
            if (weights[k] > weights[largest])
                largest = k;
        }
        weights[largest] += kOne - sum;
    }
    axis.reachFrom.assign(std::size_t(source), target);
    axis.reachTo.assign(std::size_t(source), 0);
    for (int d = 0; d < target; ++d) {
        for (int k = 0; k < axis.taps; ++k) {
            const auto i = std::size_t(axis.first[std::size_t(d)] + k);
            axis.reachFrom[i] = std::min(axis.reachFrom[i], d);
            axis.reachTo[i] = std::max(axis.reachTo[i], d + 1);
        }
    }
    return axis;
}

QRect TileScaler::targetArea(const QRect& changed) const
{
    const QRect inside = changed & QRect(QPoint(0, 0), m_source);
    if (inside.isEmpty() || m_target.isEmpty())
        return QRect();
    // Each source pixel reaches a run of target pixels, and the runs move
    // forward with the source pixel: the ends of the change bound the area.
    const int left = m_x.reachFrom[std::size_t(inside.left())];
    const int right = m_x.reachTo[std::size_t(inside.right())];
    const int top = m_y.reachFrom[std::size_t(inside.top())];
    const int bottom = m_y.reachTo[std::size_t(inside.bottom())];
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

void TileScaler::scale(const QImage& source, QImage& target, const QRect& area) const
{
    const QRect todo = area & QRect(QPoint(0, 0), m_target);
    if (todo.isEmpty() || source.size() != m_source || target.size() != m_target || source.depth() != 32 ||
        target.depth() != 32)
        return;
    const int spanFrom = m_x.first[std::size_t(todo.left())];
    const auto span = std::size_t(m_x.first[std::size_t(todo.right())] + m_x.taps - spanFrom);
    std::vector<std::uint32_t> row(span);
    std::vector<const std::uint8_t*> lines(std::size_t(m_y.taps));
    std::vector<std::uint16_t> weights(std::size_t(m_y.taps));
    // Where each target pixel's source pixels begin within the combined row.
    std::vector<int> first(std::size_t(todo.width()));
    for (int x = 0; x < todo.width(); ++x)
        first[std::size_t(x)] = m_x.first[std::size_t(todo.left() + x)] - spanFrom;
    const std::uint32_t* weightsX = m_x.weights.data() + std::size_t(todo.left()) * std::size_t(m_x.taps);
    for (int y = todo.top(); y <= todo.bottom(); ++y) {
        // The source rows this target row covers, combined into one.
        std::size_t used = 0;
        const std::uint32_t* weightsY = m_y.weights.data() + std::size_t(y) * std::size_t(m_y.taps);
        for (int k = 0; k < m_y.taps; ++k) {
            if (weightsY[k] == 0)
                continue;
            lines[used] = source.constScanLine(m_y.first[std::size_t(y)] + k) + std::size_t(spanFrom) * 4;
            weights[used++] = std::uint16_t(weightsY[k]);
        }
        combineRows(lines.data(), weights.data(), used, reinterpret_cast<std::uint8_t*>(row.data()),
                    span * 4);
        // Then the columns of that row.
        auto* out = reinterpret_cast<std::uint32_t*>(target.scanLine(y)) + todo.left();
        switch (m_x.taps) {
        case 2:
            combineColumns<2>(row.data(), first.data(), weightsX, 2, out, todo.width());
            break;
        case 3:
            combineColumns<3>(row.data(), first.data(), weightsX, 3, out, todo.width());
            break;
        case 4:
            combineColumns<4>(row.data(), first.data(), weightsX, 4, out, todo.width());
            break;
        default:
            combineColumns<0>(row.data(), first.data(), weightsX, m_x.taps, out, todo.width());
            break;
        }
    }
}
