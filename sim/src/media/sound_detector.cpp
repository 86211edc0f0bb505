#include "media/sound_detector.h"

#include <algorithm>

namespace sim::media {

std::optional<SoundEvent> SoundDetector::feed(qint64 nowMs, double rmsDb, double peakDb) {
    const bool loud = rmsDb > kSilenceDb;
    if (loud) {
        m_lastLoudMs = nowMs;
        if (!m_sounding) {
            m_sounding = true;
            m_startedAtMs = nowMs;
            m_peakDb = peakDb;
            return SoundEvent{SoundEvent::Kind::Started, nowMs, peakDb, 0};
        }
        m_peakDb = std::max(m_peakDb, peakDb);
        return std::nullopt;
    }
    if (m_sounding && nowMs - m_lastLoudMs >= kSoundHoldMs) {
        m_sounding = false;
        return SoundEvent{SoundEvent::Kind::Ended, nowMs, m_peakDb, m_lastLoudMs - m_startedAtMs};
    }
    return std::nullopt;
}

}  // namespace sim::media
