#pragma once

// What a hardware profile moves on a simulated Skerrit. Profiles are defined by the service
// (the Skerrit's catalogue); their ids follow the built-in control names ("motion.forward",
// "headlight_1.75", "auxlight_2.off", "servo.position_1"), and `mode` "servo" marks a servo.
// A profile the Skerrit cannot place is still run, as a plain on/off output.

#include <QJsonObject>
#include <QString>
#include <optional>

namespace sim::skerrit {

enum class ActuatorKind {
    DriveForward,
    DriveReverse,
    TurnLeft,
    TurnRight,
    Brake,
    Headlight,  // channel 1 or 2, level percent (0 for the OFF profile)
    Auxlight,   // channel 1 or 2, position 1..4 (0 for the OFF profile)
    Servo,      // presetAngle for position profiles, else the command's value
    Output,     // anything else: an on/off output, optionally timed
};

// The longest an output runs by itself (a profile's duration_ms): one day.
constexpr qint64 kMaxOutputDurationMs = 24LL * 3600 * 1000;

struct Actuator {
    ActuatorKind kind = ActuatorKind::Output;
    int channel = 0;
    int level = 0;
    std::optional<int> presetAngle;
    bool holdsAngle = false;  // servo that takes an angle value
    qint64 durationMs = 0;    // > 0: the output switches itself off after this time
    // Outputs: the name of what is switched; "beacon.on" and "beacon.off" both switch
    // "beacon", the second one off when it is run.
    QString output;
    bool switchesOff = false;

    bool isDrive() const {
        return kind == ActuatorKind::DriveForward || kind == ActuatorKind::DriveReverse ||
               kind == ActuatorKind::TurnLeft || kind == ActuatorKind::TurnRight ||
               kind == ActuatorKind::Brake;
    }
};

// Places a catalogue record; nullopt when it has no usable id.
std::optional<Actuator> actuatorFor(const QJsonObject& profile);

}  // namespace sim::skerrit
