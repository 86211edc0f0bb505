#pragma once

// Turns the level readings of the Skerrit's speaker input into sounds: a sound starts when the
// level rises above silence and ends once it has stayed below for a short hold time. Pure code.

#include <QtGlobal>
#include <optional>

namespace sim::media {

inline constexpr double kSilenceDb = -50.0;
inline constexpr qint64 kSoundHoldMs = 300;

struct SoundEvent {
    enum class Kind { Started, Ended };
    Kind kind = Kind::Started;
    qint64 atMs = 0;
    double peakDb = -200;   // loudest reading of the sound so far
    qint64 durationMs = 0;  // Ended only: first loud reading to last loud reading
};

class SoundDetector {
public:
    // One level reading (RMS and peak in dBFS) at time nowMs.
    std::optional<SoundEvent> feed(qint64 nowMs, double rmsDb, double peakDb);
    bool sounding() const { return m_sounding; }
    double peakDb() const { return m_peakDb; }

private:
    bool m_sounding = false;
    qint64 m_startedAtMs = 0;
    qint64 m_lastLoudMs = 0;
    double m_peakDb = -200;
};

}  // namespace sim::media
