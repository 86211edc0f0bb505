/*
 * Converts amplitudes to dBFS and accumulates RMS and peak over fixed windows, carrying a partly
 * filled window over to the next feed.
 */
#include "media/level_meter.h"

#include <cmath>
#include <cstdlib>

namespace sim::media {

double toDbfs(double amplitude) {
    // Full scale 32768 gives 0 dB and 3277 about -20 dB; zero and tiny amplitudes floor at -200.
    return amplitude <= 0 ? -200.0 : std::max(-200.0, 20.0 * std::log10(amplitude / 32768.0));
}

std::optional<AudioLevel> LevelMeter::feed(std::span<const qint16> samples) {
    std::optional<AudioLevel> last;
    for (const qint16 s : samples) {
        sumSquares_ += static_cast<double>(s) * s;
        peak_ = std::max(peak_, std::abs(static_cast<int>(s)));
        if (++count_ < windowSamples_) continue;
        last = AudioLevel{toDbfs(std::sqrt(sumSquares_ / count_)), toDbfs(peak_)};
        count_ = 0;
        sumSquares_ = 0;
        peak_ = 0;
    }
    // When one call fills several windows, only the last window's level is returned.
    return last;
}

}  // namespace sim::media
