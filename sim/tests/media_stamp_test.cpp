// The capture stamp drawn into every WebRTC frame survives lossy encoding and reads back exactly.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include "media/frame_stamp.h"
#include "media/media_profile.h"

using namespace sim::media;

namespace {

// Encodes the picture as JPEG at the given quality in memory and decodes it again, so the stamp is
// read from lossy pixels.
QImage throughJpeg(const QImage& image, int quality) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    writer.write(image);
    return QImage::fromData(bytes, "jpeg");
}

// A busy picture behind the stamp, like the camera scene.
QImage scene(QSize size) {
    // A fixed busy pattern, the same on every run, so the stamp is never read against a plain
    // background.
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb((x * 7 + y) % 256, (x ^ y) % 256, (y * 3) % 256));
    return image;
}

}  // namespace

TEST(MediaStamp, ReadsBackTimeAndFrameAtEveryProfileSizeAfterLossyEncoding) {
    // Zero, the largest 44-bit time with the largest 16-bit frame, and frame 70000, which is past
    // 16 bits and reads back as 70000 & 0xffff = 4464.
    const FrameStamp stamps[] = {{1'797'000'123'456, 1},
                                 {0, 0},
                                 {(qint64{1} << 44) - 1, 0xffff},
                                 {1'797'000'000'001, 70'000}};
    // Every profile size from mediaProfiles() at JPEG quality 40.
    for (const MediaProfile& profile : mediaProfiles()) {
        for (const FrameStamp& stamp : stamps) {
            QImage image = scene(profile.size);
            drawFrameStamp(image, stamp);
            const auto read = readFrameStamp(throughJpeg(image, 40));
            ASSERT_TRUE(read.has_value()) << profile.id.toStdString();
            EXPECT_EQ(read->capturedAtMs, stamp.capturedAtMs) << profile.id.toStdString();
            EXPECT_EQ(read->frameNumber, stamp.frameNumber & 0xffffU) << profile.id.toStdString();
        }
    }
}

// A busy picture, a flat gray one and one too small all read as no stamp.
TEST(MediaStamp, APictureWithoutAStampReadsAsNone) {
    EXPECT_FALSE(readFrameStamp(scene({1280, 720})).has_value());
    QImage flat({1280, 720}, QImage::Format_RGB32);
    flat.fill(Qt::gray);
    EXPECT_FALSE(readFrameStamp(flat).has_value());
    // Too small to hold the row of cells.
    EXPECT_FALSE(readFrameStamp(QImage(64, 64, QImage::Format_RGB32)).has_value());
}
