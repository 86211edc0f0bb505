#pragma once

// A machine-readable stamp drawn into every WebRTC video frame, beside the printed caption: a row
// of square cells, black or white, that a receiver can read back from the presented picture to
// learn when and which frame the camera captured. Large cells survive the encoder.
//
// Layout, left to right from (x0, y0): four start cells (white, black, white, black), then 44 bits
// of the capture time in milliseconds since the epoch and 16 bits of the frame number, most
// significant first, white for 1. Cell size and position follow from the frame size alone (see
// stampGeometry), so a reader needs no other information.

#include <QImage>
#include <QRect>
#include <QtGlobal>
#include <optional>

namespace sim::media {

inline constexpr int kStampTimeBits = 44;
inline constexpr int kStampFrameBits = 16;
inline constexpr int kStampStartCells = 4;
inline constexpr int kStampCells = kStampStartCells + kStampTimeBits + kStampFrameBits;

struct StampGeometry {
    int x0 = 0;
    int y0 = 0;
    int cell = 0;
};

StampGeometry stampGeometry(QSize frame);

struct FrameStamp {
    qint64 capturedAtMs = 0;
    quint32 frameNumber = 0;  // the low 16 bits are drawn
};

void drawFrameStamp(QImage& image, const FrameStamp& stamp);
std::optional<FrameStamp> readFrameStamp(const QImage& image);

}  // namespace sim::media
