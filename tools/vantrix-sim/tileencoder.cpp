/*
 * Finds which parts of a picture differ from the last one sent and writes them as Rects messages.
 * encode compares against the kept picture tile by tile and merges dirty tiles in each band into
 * runs; appendMessages cuts those rectangles into strips and groups the strips into messages under
 * the wire size limit.
 */
#include "tileencoder.h"

#include "wire/wire.h"

#include <cstring>

namespace {

using Rect = vantrix::wire::Rect;

// Compares one tile row by row at 4 bytes per pixel, so both pictures must be 32-bit and the same
// size.
bool tileChanged(const QImage& a, const QImage& b, int x, int y, int w, int h)
{
    const std::size_t bytes = std::size_t(w) * 4;
    for (int row = y; row < y + h; ++row) {
        if (std::memcmp(a.constScanLine(row) + x * 4, b.constScanLine(row) + x * 4, bytes) != 0)
            return true;
    }
    return false;
}

// Splits rectangles so that each message stays under the protocol's limit.
void appendMessages(const QImage& image, const std::vector<Rect>& rects, bool whole, std::vector<std::uint8_t>& out)
{
    vantrix::wire::Writer writer(out);
    const auto width = static_cast<std::uint32_t>(image.width());
    const auto height = static_cast<std::uint32_t>(image.height());
    const std::uint64_t budget = vantrix::wire::kMaxRectBytes;
    std::vector<Rect> pieces;
    for (const Rect& rect : rects) {
        const std::uint64_t rowBytes = std::uint64_t(rect.width) * 4 + 1;
        // A row wider than the whole budget still gets one row per strip.
        const auto rowsPerPiece = static_cast<std::uint32_t>(std::max<std::uint64_t>(1, (budget - 64) / rowBytes));
        for (std::uint32_t y = rect.y; y < rect.y + rect.height; y += rowsPerPiece)
            pieces.push_back({rect.x, y, rect.width, std::min(rowsPerPiece, rect.y + rect.height - y), nullptr});
    }
    std::vector<Rect> message;
    std::uint64_t size = 13;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const std::uint64_t pieceSize = 16 + std::uint64_t(pieces[i].width) * pieces[i].height * 4;
        // A message is flushed before a piece would push it over the budget, but a message with no
        // pieces yet always takes the next piece, even an oversized one.
        if (!message.empty() && size + pieceSize > budget) {
            writer.rects(width, height, false, whole, message, image.constBits(), image.bytesPerLine());
            message.clear();
            size = 13;
        }
        message.push_back(pieces[i]);
        size += pieceSize;
    }
    writer.rects(width, height, true, whole, message, image.constBits(), image.bytesPerLine());
}

} // namespace

bool TileEncoder::encode(QImage& image, std::vector<std::uint8_t>& out)
{
    const int w = image.width();
    const int h = image.height();
    std::vector<Rect> rects;
    bool whole = false;
    // A size change, including the first picture against a null one, sends everything.
    if (m_previous.size() != image.size()) {
        rects.push_back({0, 0, std::uint32_t(w), std::uint32_t(h), nullptr});
        whole = true;
    } else {
        std::uint64_t changed = 0;
        for (int y = 0; y < h; y += kTile) {
            const int th = std::min(kTile, h - y);
            int runStart = -1;
            const int tiles = (w + kTile - 1) / kTile;
            // The loop runs one step past the last tile so that a run touching the right edge is
            // closed, since dirty is false on that step.
            for (int tile = 0; tile <= tiles; ++tile) {
                const int x = tile * kTile;
                const bool dirty = tile < tiles && tileChanged(image, m_previous, x, y, std::min(kTile, w - x), th);
                if (dirty && runStart < 0)
                    runStart = x;
                if (!dirty && runStart >= 0) {
                    // For a width of 150 the tiles are 64, 64 and 22 pixels wide, so a run from x
                    // 64 that closes at x 192 ends at 150 and is 86 pixels wide.
                    const int runEnd = std::min(x, w);
                    rects.push_back({std::uint32_t(runStart), std::uint32_t(y), std::uint32_t(runEnd - runStart),
                                     std::uint32_t(th), nullptr});
                    changed += std::uint64_t(runEnd - runStart) * th;
                    runStart = -1;
                }
            }
        }
        if (rects.empty())
            return false;
        // If more than 60 percent of the pixels changed (over 1,244,160 at 1920x1080), one whole
        // rectangle replaces the runs.
        if (changed * 10 > std::uint64_t(w) * h * 6) {
            rects = {{0, 0, std::uint32_t(w), std::uint32_t(h), nullptr}};
            whole = true;
        }
    }
    appendMessages(image, rects, whole, out);
    // The caller's image now holds the old picture, which is null on the first call.
    std::swap(m_previous, image);
    return true;
}
