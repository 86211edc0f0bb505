/*
 * Draws the stamp row and reads it back. stampGeometry derives the cell size and origin from the
 * frame size alone, and drawFrameStamp paints each cell from bitAt. readFrameStamp samples the
 * cell centres against a threshold it learns from the start cells.
 */
#include "media/frame_stamp.h"

#include <QPainter>
#include <algorithm>

namespace sim::media {

namespace {

bool bitAt(const FrameStamp& stamp, int index) {
    if (index < kStampStartCells) return index % 2 == 0;
    int i = index - kStampStartCells;
    if (i < kStampTimeBits) {
        const auto t = static_cast<quint64>(stamp.capturedAtMs);
        // Time bit i is bit 43 - i of the time, so the first time cell holds the most significant
        // bit and bits above the 44th are not drawn.
        return ((t >> (kStampTimeBits - 1 - i)) & 1U) != 0;
    }
    i -= kStampTimeBits;
    return ((stamp.frameNumber >> (kStampFrameBits - 1 - i)) & 1U) != 0;
}

}  // namespace

StampGeometry stampGeometry(QSize frame) {
    StampGeometry g;
    // At 480 rows the cell is 480 / 60 = 8 px and y0 is 38; below 360 rows the 6 px floor applies.
    g.cell = std::max(6, frame.height() / 60);
    g.x0 = g.cell;
    g.y0 = frame.height() * 8 / 100;
    return g;
}

void drawFrameStamp(QImage& image, const FrameStamp& stamp) {
    const StampGeometry g = stampGeometry(image.size());
    QPainter p(&image);
    for (int i = 0; i < kStampCells; ++i)
        p.fillRect(QRect(g.x0 + i * g.cell, g.y0, g.cell, g.cell),
                   bitAt(stamp, i) ? Qt::white : Qt::black);
}

std::optional<FrameStamp> readFrameStamp(const QImage& image) {
    const StampGeometry g = stampGeometry(image.size());
    // The whole row, 65 cell widths counting the left margin, must fit: that is 520 px wide at 480
    // rows.
    if (g.x0 + kStampCells * g.cell > image.width() || g.y0 + g.cell > image.height())
        return std::nullopt;
    const auto luma = [&](int i) {
        return qGray(image.pixel(g.x0 + i * g.cell + g.cell / 2, g.y0 + g.cell / 2));
    };
    const int white = std::min(luma(0), luma(2)), black = std::max(luma(1), luma(3));
    // Fewer than 96 grey levels between the start cells' white and black means there is no
    // readable stamp.
    if (white - black < 96) return std::nullopt;
    const int threshold = (white + black) / 2;
    quint64 time = 0;
    quint32 frame = 0;
    for (int i = 0; i < kStampTimeBits; ++i)
        time = (time << 1) | (luma(kStampStartCells + i) > threshold ? 1 : 0);
    for (int i = 0; i < kStampFrameBits; ++i)
        frame = (frame << 1) | (luma(kStampStartCells + kStampTimeBits + i) > threshold ? 1U : 0U);
    return FrameStamp{static_cast<qint64>(time), frame};
}

}  // namespace sim::media
