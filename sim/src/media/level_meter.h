#pragma once

// The level of the audio that reaches the Skerrit's speaker: RMS and peak in dBFS over windows of
// 100 ms of 16-bit samples. Pure code.

#include <QtGlobal>
#include <algorithm>
#include <optional>
#include <span>

namespace sim::media {

struct AudioLevel {
    double rmsDb = -200;
    double peakDb = -200;
};

class LevelMeter {
public:
    explicit LevelMeter(int sampleRate, int windowMs = 100)
        : windowSamples_(std::max(1, sampleRate * windowMs / 1000)) {}

    // Adds samples; answers the level each time a window fills.
    std::optional<AudioLevel> feed(std::span<const qint16> samples);

private:
    int windowSamples_;
    int count_ = 0;
    double sumSquares_ = 0;
    int peak_ = 0;
};

double toDbfs(double amplitude);

}  // namespace sim::media
