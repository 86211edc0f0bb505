#include "media/level_meter.h"

#include <cmath>
#include <cstdlib>

namespace sim::media {

double toDbfs(double amplitude) {
    return amplitude <= 0 ? -200.0 : std::max(-200.0, 20.0 * std::log10(amplitude / 32768.0));
}

std::optional<AudioLevel> LevelMeter::feed(std::span<const qint16> samples) {
    std::optional<AudioLevel> last;
    for (const qint16 s : samples) {
        m_sumSquares += static_cast<double>(s) * s;
        m_peak = std::max(m_peak, std::abs(static_cast<int>(s)));
        if (++m_count < m_windowSamples) continue;
        last = AudioLevel{toDbfs(std::sqrt(m_sumSquares / m_count)), toDbfs(m_peak)};
        m_count = 0;
        m_sumSquares = 0;
        m_peak = 0;
    }
    return last;
}

}  // namespace sim::media
