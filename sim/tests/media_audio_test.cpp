// The Skerrit speaker's level meter and the sounds it makes out of the readings.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "media/level_meter.h"
#include "media/sound_detector.h"

using namespace sim::media;

TEST(MediaLevelMeter, MeasuresFullScaleSineSilenceAndPeaksPerWindow) {
    LevelMeter meter(8000);
    std::vector<qint16> sine(800);
    for (size_t i = 0; i < sine.size(); ++i)
        sine[i] = static_cast<qint16>(32767 * std::sin(2 * std::numbers::pi * 400 * i / 8000.0));
    const auto loud = meter.feed(sine);
    ASSERT_TRUE(loud.has_value());
    EXPECT_NEAR(loud->rmsDb, -3.01, 0.1);
    EXPECT_NEAR(loud->peakDb, 0.0, 0.01);

    std::vector<qint16> silence(800, 0);
    const auto quiet = meter.feed(silence);
    ASSERT_TRUE(quiet.has_value());
    EXPECT_LE(quiet->rmsDb, -199);

    // Half a window answers nothing yet; the other half completes it.
    std::vector<qint16> half(400, 3277);
    EXPECT_FALSE(meter.feed(half).has_value());
    const auto tenth = meter.feed(half);
    ASSERT_TRUE(tenth.has_value());
    EXPECT_NEAR(tenth->rmsDb, -20.0, 0.1);
}

TEST(MediaSoundDetector, StartsOnSoundAndEndsAfterTheHoldTime) {
    SoundDetector detector;
    EXPECT_FALSE(detector.feed(0, -72, -60));  // A-law silence
    const auto started = detector.feed(100, -20, -6);
    ASSERT_TRUE(started);
    EXPECT_EQ(started->kind, SoundEvent::Kind::Started);
    EXPECT_FALSE(detector.feed(200, -10, -1));
    EXPECT_FALSE(detector.feed(300, -70, -60));
    EXPECT_FALSE(detector.feed(400, -70, -60));  // 200 ms of quiet: still the same sound
    EXPECT_FALSE(detector.feed(450, -30, -12));  // it comes back
    EXPECT_FALSE(detector.feed(700, -70, -60));
    const auto ended = detector.feed(750, -70, -60);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->kind, SoundEvent::Kind::Ended);
    EXPECT_DOUBLE_EQ(ended->peakDb, -1);
    EXPECT_EQ(ended->durationMs, 350);
    EXPECT_FALSE(detector.sounding());
}
