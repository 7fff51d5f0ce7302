#include "loxi-viewer/tilescaler.h"

#include <algorithm>
#include <cmath>

namespace {

// Weights are fixed point with 14 fraction bits; the rows combined first keep
// 8 fraction bits, so the sums of both steps fit 32 bits.
constexpr int kShift = 14;
constexpr std::uint32_t kOne = 1u << kShift;
constexpr int kRowShift = kShift - 8;
constexpr int kPixelShift = kShift + 8;

} // namespace

TileScaler::TileScaler(const QSize& source, const QSize& target)
    : m_source(source), m_target(target), m_x(makeAxis(source.width(), target.width())),
      m_y(makeAxis(source.height(), target.height()))
{
}

TileScaler::Axis TileScaler::makeAxis(int source, int target)
{
    Axis axis;
    if (source <= 0 || target <= 0)
        return axis;
    const double step = double(source) / target;
    // Shrinking averages every source pixel a target pixel covers; growing
    // interpolates between the two nearest source pixels.
    const bool shrinks = step >= 1.0;
    axis.taps = std::min(source, shrinks ? int(std::ceil(step)) + 1 : 2);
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
    const int spanTo = m_x.first[std::size_t(todo.right())] + m_x.taps;
    const std::size_t spanBytes = std::size_t(spanTo - spanFrom) * 4;
    std::vector<std::uint32_t> sums(spanBytes);
    std::vector<std::uint16_t> row(spanBytes);
    for (int y = todo.top(); y <= todo.bottom(); ++y) {
        // The source rows this target row covers, combined into one.
        std::fill(sums.begin(), sums.end(), 0u);
        const std::uint32_t* weightsY = m_y.weights.data() + std::size_t(y) * std::size_t(m_y.taps);
        for (int k = 0; k < m_y.taps; ++k) {
            const std::uint32_t weight = weightsY[k];
            if (weight == 0)
                continue;
            const std::uint8_t* line = source.constScanLine(m_y.first[std::size_t(y)] + k) + spanFrom * 4;
            for (std::size_t i = 0; i < spanBytes; ++i)
                sums[i] += weight * line[i];
        }
        for (std::size_t i = 0; i < spanBytes; ++i)
            row[i] = std::uint16_t((sums[i] + (1u << (kRowShift - 1))) >> kRowShift);
        // Then the columns of that row, each byte of a pixel on its own.
        std::uint8_t* out = target.scanLine(y);
        for (int x = todo.left(); x <= todo.right(); ++x) {
            const std::uint32_t* weightsX = m_x.weights.data() + std::size_t(x) * std::size_t(m_x.taps);
            const std::uint16_t* in = row.data() + std::size_t(m_x.first[std::size_t(x)] - spanFrom) * 4;
            std::uint32_t pixel[4] = {0, 0, 0, 0};
            for (int k = 0; k < m_x.taps; ++k) {
                for (int c = 0; c < 4; ++c)
                    pixel[c] += weightsX[k] * in[k * 4 + c];
            }
            for (int c = 0; c < 4; ++c)
                out[x * 4 + c] = std::uint8_t((pixel[c] + (1u << (kPixelShift - 1))) >> kPixelShift);
        }
    }
}
