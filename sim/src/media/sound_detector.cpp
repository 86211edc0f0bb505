/*
 * Turns timed level readings into sounds. feed starts a sound at the first reading above
 * kSilenceDb and keeps its loudest peak. A quiet reading, or a call to idle, ends the sound once
 * kSoundHoldMs have passed since the last loud reading.
 */
#include "media/sound_detector.h"

#include <algorithm>

namespace sim::media {

std::optional<SoundEvent> SoundDetector::feed(qint64 nowMs, double rmsDb, double peakDb) {
    const bool loud = rmsDb > kSilenceDb;
    if (loud) {
        lastLoudMs_ = nowMs;
        if (!sounding_) {
            sounding_ = true;
            startedAtMs_ = nowMs;
            peakDb_ = peakDb;
            return SoundEvent{SoundEvent::Kind::Started, nowMs, peakDb, 0};
        }
        peakDb_ = std::max(peakDb_, peakDb);
        return std::nullopt;
    }
    return idle(nowMs);
}

std::optional<SoundEvent> SoundDetector::idle(qint64 nowMs) {
    if (sounding_ && nowMs - lastLoudMs_ >= kSoundHoldMs) {
        sounding_ = false;
        // Example: loud readings at 0 and 200 ms, then a quiet one at 500 ms, end the sound with a
        // duration of 200.
        return SoundEvent{SoundEvent::Kind::Ended, nowMs, peakDb_, lastLoudMs_ - startedAtMs_};
    }
    return std::nullopt;
}

}  // namespace sim::media
