#pragma once

// One simulated Skerrit: its hardware profiles, drive and accessory state, physics, dead man,
// camera settings and telemetry. Pure code stepped by its owner with an explicit dt and the
// service time; the hub owns the timers.

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <optional>
#include <random>

#include "media/camera_control.h"
#include "skerrit/actuators.h"
#include "skerrit/dead_man.h"
#include "skerrit/skerrit_physics.h"
#include "skerrit/telemetry_format.h"

namespace sim::skerrit {

struct CommandOutcome {
    bool success = true;
    QString error;  // upper case, as the cockpit shows it ("UNKNOWN PROFILE")

    static CommandOutcome ok() { return {}; }
    static CommandOutcome refused(QString why) { return {false, std::move(why)}; }
};

// A profile_command as received: enabled and value are optional on the wire.
struct ProfileCommand {
    QString profileId;
    std::optional<bool> enabled;
    std::optional<double> value;
};

class SimulatedSkerrit {
public:
    SimulatedSkerrit(QString id, TelemetryStyle style, SkerritState initial, quint32 seed,
                     SkerritSpec spec = {});

    const QString& id() const { return id_; }
    TelemetryStyle telemetryStyle() const { return style_; }
    void setTelemetryStyle(TelemetryStyle style) { style_ = style; }

    // The active hardware profile list (the rules the hub announces).
    void setProfiles(const QJsonArray& rules);
    const QJsonArray& profiles() const { return rules_; }

    // Runs a profile_command from `cockpit` at service time nowMs. Switching something on needs
    // live control; switching off is always allowed to the controlling cockpit.
    CommandOutcome apply(const QString& cockpit, const ProfileCommand& command, qint64 nowMs);

    // Camera command from `cockpit`; starting the stream needs live control.
    CommandOutcome applyCamera(const QString& cockpit, const QString& event, const QString& payload,
                               qint64 nowMs);

    // Advances physics and timed outputs by dt seconds; returns a dead-man stop if the lease
    // lapsed at nowMs.
    std::optional<StopCause> step(double dt, qint64 nowMs, const Yard& yard);

    // Stops the drive at once: all directions off, brake held until the Skerrit stands.
    void emergencyStop();

    DeadMan& deadMan() { return deadMan_; }
    const DeadMan& deadMan() const { return deadMan_; }
    // Stop events that `apply` detected (the stop sequence); taken by the caller.
    std::optional<StopCause> takePendingStop();

    const SkerritState& state() const { return state_; }
    SkerritState& state() { return state_; }
    const SkerritSpec& spec() const { return spec_; }
    const DriveInputs& inputs() const { return inputs_; }
    const Accessories& accessories() const { return accessories_; }
    QStringList activeOutputs() const;
    media::CameraSettings& camera() { return camera_; }
    const media::CameraSettings& camera() const { return camera_; }

    // The Skerrit's Lanyx beacon as its telemetry reports it (unset: it has none).
    void setBeacon(std::optional<bool> advertising) { beacon_ = advertising; }

    TelemetryReadings readings(std::optional<double> streamFps = std::nullopt,
                               std::optional<int> speakerVolumePercent = std::nullopt) const;
    // The next telemetry message (sequence number advances by one each call).
    QJsonObject nextTelemetry(std::optional<double> streamFps = std::nullopt,
                              std::optional<int> speakerVolumePercent = std::nullopt);
    qint64 lastSeq() const { return seq_; }

    // A JSON summary for the control endpoint.
    QJsonObject describe(qint64 nowMs) const;

private:
    CommandOutcome applyDrive(const QString& cockpit, const Actuator& a, bool on, double power,
                              qint64 nowMs);

    QString id_;
    TelemetryStyle style_;
    SkerritSpec spec_;
    SkerritState state_;
    DriveInputs inputs_;
    Accessories accessories_;
    bool holdBrakeUntilStill_ = false;
    QJsonArray rules_;
    QHash<QString, Actuator> actuators_;             // by profile id
    QHash<QString, std::optional<qint64>> outputs_;  // active outputs -> switch-off time
    DeadMan deadMan_;
    std::optional<StopCause> pendingStop_;
    media::CameraSettings camera_;
    std::mt19937 rng_;
    qint64 seq_ = 0;
    std::optional<bool> beacon_;
};

}  // namespace sim::skerrit
