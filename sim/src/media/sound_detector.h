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
    // No reading at all: a sender may stop sending while it has nothing to play, which ends a
    // sound as silence would.
    std::optional<SoundEvent> idle(qint64 nowMs);
    bool sounding() const { return sounding_; }
    double peakDb() const { return peakDb_; }

private:
    bool sounding_ = false;
    qint64 startedAtMs_ = 0;
    qint64 lastLoudMs_ = 0;
    double peakDb_ = -200;
};

}  // namespace sim::media
