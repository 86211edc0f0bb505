// The Skerrit's JPEG camera: settings from cockpit commands, and pictures that follow the pose
// and the lamps.

#include <gtest/gtest.h>

#include <QImage>
#include <cmath>

#include "media/camera_control.h"
#include "media/synthetic_camera.h"

using namespace sim::media;
using sim::skerrit::Yard;

namespace {

// Sums qGray over every pixel of the area and divides by width times height; QRect's right() and
// bottom() are inclusive, so the loops use <= and visit exactly that many pixels, e.g. 120 by 50
// gives 6000.
double meanLuma(const QImage& image, QRect area) {
    double sum = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) sum += qGray(image.pixel(x, y));
    return sum / (area.width() * area.height());
}

// Frame number, capture time and id are fixed, so two views from this helper differ only in
// position and heading, plus any accessories a caller sets afterwards.
CameraView viewAt(QPointF position, double heading) {
    CameraView v;
    v.skerritId = "SKR-1";
    v.state.position = position;
    v.state.heading = heading;
    v.frameNumber = 12;
    v.capturedAtMs = 1'797'000'000'000;
    return v;
}

}  // namespace

// A false return means the command was accepted. Stream "1" turns streaming on, fps 30 is kept,
// frame size code 7 gives 480x320, and quality 18 gives encoder quality 73.
TEST(SkerritCamera, CockpitCommandsSetTheCamera) {
    CameraSettings s;
    EXPECT_FALSE(applyCameraCommand(s, "camera:stream", "1"));
    EXPECT_FALSE(applyCameraCommand(s, "camera:fps", "30"));
    EXPECT_FALSE(applyCameraCommand(s, "camera:framesize", "7"));
    EXPECT_FALSE(applyCameraCommand(s, "camera:quality", "18"));
    EXPECT_TRUE(s.streaming);
    EXPECT_EQ(s.fps, 30);
    EXPECT_EQ(s.frameSize(), QSize(480, 320));
    EXPECT_EQ(s.encoderQuality(), 73);

    struct Bad {
        const char* event;
        const char* payload;
        const char* error;
    };
    // The fps cases probe both sides of the accepted range: 0 and 31 fail while 30 passed above.
    // They also cover a non-numeric payload, an unsupported size code and quality, and an unknown
    // event name.
    for (const Bad b : {Bad{"camera:stream", "2", "INVALID STREAM STATE"},
                        Bad{"camera:fps", "0", "INVALID FRAME RATE"},
                        Bad{"camera:fps", "31", "INVALID FRAME RATE"},
                        Bad{"camera:fps", "fast", "INVALID FRAME RATE"},
                        Bad{"camera:framesize", "2", "INVALID FRAME SIZE"},
                        Bad{"camera:quality", "64", "INVALID QUALITY"},
                        Bad{"camera:zoom", "1", "UNKNOWN CAMERA COMMAND"}}) {
        // Each rejected command must return its own error text and leave fps, frame size code and
        // streaming exactly as they were before the call.
        const CameraSettings before = s;
        EXPECT_EQ(applyCameraCommand(s, b.event, b.payload), QString(b.error)) << b.event;
        EXPECT_EQ(s.fps, before.fps);
        EXPECT_EQ(s.frameSizeCode, before.frameSizeCode);
        EXPECT_EQ(s.streaming, before.streaming);
    }
    // The quality scale runs the other way round: a lower number is a better picture.
    CameraSettings best, worst;
    best.quality = 12;
    worst.quality = 40;
    EXPECT_GT(best.encoderQuality(), worst.encoderQuality());
}

// The result of frameSizeForCode is dereferenced without a check, so codes 5, 7 and 8 must all be
// known. Each frame must keep that size through JPEG encoding and decoding and carry the stamp as
// its "captured_at" text.
TEST(SkerritCamera, FramesHaveTheCommandedSizeAndDecode) {
    const SyntheticCamera camera;
    const Yard yard = Yard::standard();
    for (int code : {5, 7, 8}) {
        const QSize size = *frameSizeForCode(code);
        const QImage image = camera.render(viewAt({0, 0}, 0), yard, size);
        EXPECT_EQ(image.size(), size);
        const QByteArray jpeg = SyntheticCamera::encodeJpeg(image, 73, "stamp");
        ASSERT_GT(jpeg.size(), 1000);
        // JPEG data begins with these two marker bytes.
        EXPECT_TRUE(jpeg.startsWith("\xff\xd8"));
        QImage decoded;
        ASSERT_TRUE(decoded.loadFromData(jpeg, "JPEG"));
        EXPECT_EQ(decoded.size(), size);
        EXPECT_EQ(decoded.text("captured_at"), "stamp");
    }
    // For the same picture, encoder quality 90 must produce a larger file than quality 20.
    const QImage image = camera.render(viewAt({0, 0}, 0), yard, QSize(480, 320));
    EXPECT_GT(SyntheticCamera::encodeJpeg(image, 90).size(),
              SyntheticCamera::encodeJpeg(image, 20).size());
}

TEST(SkerritCamera, PictureFollowsThePoseAndTheLamps) {
    const SyntheticCamera camera;
    const Yard yard = Yard::standard();
    const QSize size(320, 240);
    const QImage a = camera.render(viewAt({0, 0}, 0), yard, size);
    const QImage same = camera.render(viewAt({0, 0}, 0), yard, size);
    const QImage turned = camera.render(viewAt({0, 0}, 1.2), yard, size);
    const QImage moved = camera.render(viewAt({0.4, 0}, 0), yard, size);
    EXPECT_EQ(a, same);  // drawing is deterministic
    EXPECT_NE(a, turned);
    EXPECT_NE(a, moved);

    CameraView lit = viewAt({0, 0}, 0);
    lit.accessories.headlight1 = 100;
    lit.accessories.headlight2 = 100;
    const QImage bright = camera.render(lit, yard, size);
    // A 120 by 50 band below the picture's middle, columns 100 to 219 and rows 160 to 209. Both
    // headlights at 100 must raise its mean grey by more than 20 levels over the unlit picture.
    const QRect groundAhead(100, 160, 120, 50);
    EXPECT_GT(meanLuma(bright, groundAhead), meanLuma(a, groundAhead) + 20);

    // A landmark straight ahead shows in the middle of the picture.
    const auto& beacon = yard.landmarks.last();  // the red beacon far up the +y axis
    // The Skerrit stands 6 units short of the beacon on the y axis. The test expects heading π/2
    // to face it and −π/2 to face away.
    const QImage facing =
        camera.render(viewAt(beacon.position - QPointF(0, 6), M_PI / 2), yard, size);
    // Beside the grid line that runs straight ahead, above the horizon.
    const QRgb centre = facing.pixel(size.width() / 2 + 4, size.height() / 2 - 45);
    EXPECT_GT(qRed(centre), qGreen(centre) + 40);
    const QImage away =
        camera.render(viewAt(beacon.position - QPointF(0, 6), -M_PI / 2), yard, size);
    const QRgb behind = away.pixel(size.width() / 2 + 4, size.height() / 2 - 45);
    EXPECT_LT(qRed(behind), qGreen(behind) + 40);
}
