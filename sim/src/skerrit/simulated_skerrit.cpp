/*
 * Combines a Skerrit's profile table, drive inputs, accessory state, timed outputs, dead man,
 * camera settings and physics state, and routes commands and time through them. setProfiles maps
 * profile ids to Actuators; apply looks a command up there, checks control with the DeadMan, then
 * changes drive inputs, lights, servo angle or outputs, sending drive commands through applyDrive
 * so the DeadMan can spot the stop sequence. step polls the lease, runs physics on the effective
 * inputs and expires timed outputs. A stop found by apply waits in pendingStop_ until
 * takePendingStop.
 */
#include "skerrit/simulated_skerrit.h"

#include <QJsonArray>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "hub/lease_rules.h"

namespace sim::skerrit {

SimulatedSkerrit::SimulatedSkerrit(QString id, TelemetryStyle style, SkerritState initial,
                                   quint32 seed, SkerritSpec spec)
    : id_(std::move(id)), style_(style), spec_(spec), state_(initial), rng_(seed) {}

void SimulatedSkerrit::setProfiles(const QJsonArray& rules) {
    rules_ = rules;
    actuators_.clear();
    for (const QJsonValue& v : rules) {
        if (!v.isObject()) continue;
        const QJsonObject profile = v.toObject();
        // Records without a usable id are skipped; a repeated id replaces the earlier actuator.
        if (auto a = actuatorFor(profile)) actuators_.insert(profile.value("id").toString(), *a);
    }
    // Outputs no profile switches any more are off.
    QSet<QString> known;
    for (const Actuator& a : std::as_const(actuators_))
        if (a.kind == ActuatorKind::Output) known.insert(a.output);
    // Only outputs are pruned; lamp levels and the servo angle stay as they were.
    for (auto it = outputs_.begin(); it != outputs_.end();) {
        if (known.contains(it.key()))
            ++it;
        else
            it = outputs_.erase(it);
    }
}

CommandOutcome SimulatedSkerrit::apply(const QString& cockpit, const ProfileCommand& cmd,
                                       qint64 nowMs) {
    const auto found = actuators_.constFind(cmd.profileId);
    if (found == actuators_.constEnd()) return CommandOutcome::refused("UNKNOWN PROFILE");
    const Actuator& a = found.value();
    // Checked before control, so a non-finite value is refused even in a switch-off command.
    if (cmd.value && !std::isfinite(*cmd.value)) return CommandOutcome::refused("INVALID VALUE");
    // A command without enabled switches on, which needs a live lease; switching off needs only
    // maySwitchOff.
    const bool on = cmd.enabled.value_or(true);
    if (on ? !deadMan_.mayDrive(cockpit, nowMs) : !deadMan_.maySwitchOff(cockpit))
        return CommandOutcome::refused("NO CONTROL");

    switch (a.kind) {
        case ActuatorKind::DriveForward:
        case ActuatorKind::DriveReverse:
        case ActuatorKind::TurnLeft:
        case ActuatorKind::TurnRight:
        case ActuatorKind::Brake:
            // Power defaults to 100 and is clamped, e.g. 250 becomes 100 and -5 becomes 0.
            return applyDrive(cockpit, a, on, std::clamp(cmd.value.value_or(100.0), 0.0, 100.0),
                              nowMs);
        case ActuatorKind::Headlight:
        case ActuatorKind::Auxlight: {
            // Any channel other than 1 selects channel 2.
            int& lamp = a.kind == ActuatorKind::Headlight
                            ? (a.channel == 1 ? accessories_.headlight1 : accessories_.headlight2)
                            : (a.channel == 1 ? accessories_.auxlight1 : accessories_.auxlight2);
            if (on)
                lamp = a.level;  // the OFF profile has level 0
            else if (a.level != 0 && lamp == a.level)
                lamp = 0;
            return CommandOutcome::ok();
        }
        case ActuatorKind::Servo:
            if (a.presetAngle) {
                // Disabling a preset position leaves the servo where it is.
                if (on) accessories_.servoAngle = *a.presetAngle;
                return CommandOutcome::ok();
            }
            if (!on) return CommandOutcome::ok();
            if (!cmd.value) return CommandOutcome::refused("INVALID VALUE");
            accessories_.servoAngle =
                static_cast<int>(std::lround(std::clamp(*cmd.value, 0.0, 180.0)));
            return CommandOutcome::ok();
        case ActuatorKind::Output:
            if (on && !a.switchesOff)
                outputs_.insert(a.output, a.durationMs > 0
                                              ? std::optional<qint64>(nowMs + a.durationMs)
                                              : std::nullopt);
            else if (on || !a.switchesOff)
                outputs_.remove(a.output);
            return CommandOutcome::ok();
    }
    return CommandOutcome::ok();
}

CommandOutcome SimulatedSkerrit::applyDrive(const QString& cockpit, const Actuator& a, bool on,
                                            double power, qint64 nowMs) {
    const double p = on ? power : 0.0;
    switch (a.kind) {
        case ActuatorKind::DriveForward:
            inputs_.forward = p;
            // Switching on one direction clears its opposite, so forward and reverse are never
            // both set by commands; switching off clears only its own axis.
            if (on) inputs_.reverse = 0;
            break;
        case ActuatorKind::DriveReverse:
            inputs_.reverse = p;
            if (on) inputs_.forward = 0;
            break;
        case ActuatorKind::TurnLeft:
            inputs_.left = p;
            if (on) inputs_.right = 0;
            break;
        case ActuatorKind::TurnRight:
            inputs_.right = p;
            if (on) inputs_.left = 0;
            break;
        case ActuatorKind::Brake:
            inputs_.brake = on;
            // Brake on drops every direction; brake off only clears the brake flag.
            if (on) inputs_.forward = inputs_.reverse = inputs_.left = inputs_.right = 0;
            break;
        default:
            break;
    }
    // An operator command that switches something on ends a brake held by emergencyStop.
    if (on) holdBrakeUntilStill_ = false;
    if (auto stop = deadMan_.driveCommand(cockpit, a.kind, on, nowMs)) {
        // Runs after the inputs were set, so the stop sequence wipes them all. An untaken earlier
        // stop is overwritten.
        emergencyStop();
        pendingStop_ = stop;
    }
    return CommandOutcome::ok();
}

std::optional<StopCause> SimulatedSkerrit::takePendingStop() {
    auto stop = pendingStop_;
    pendingStop_.reset();
    return stop;
}

void SimulatedSkerrit::emergencyStop() {
    inputs_ = DriveInputs{};
    holdBrakeUntilStill_ = true;
}

std::optional<StopCause> SimulatedSkerrit::step(double dt, qint64 nowMs, const Yard& yard) {
    // Polled before physics, so a lapsed lease already brakes in this step.
    const auto stop = deadMan_.poll(nowMs);
    if (stop) emergencyStop();

    DriveInputs effective = inputs_;
    // The forced brake goes only into the copy, leaving inputs_ as commanded.
    if (holdBrakeUntilStill_) effective.brake = true;
    skerrit::step(state_, spec_, yard, effective, accessories_, dt, rng_);
    // The hold ends once speed and turn rate are both under 1e-3, which braking reaches at
    // brakeDeceleration and 6 rad/s².
    if (holdBrakeUntilStill_ && std::abs(state_.speed) < 1e-3 && std::abs(state_.turnRate) < 1e-3)
        holdBrakeUntilStill_ = false;

    for (auto it = outputs_.begin(); it != outputs_.end();) {
        // An output started at 10000 ms for 2000 ms is removed on the first step with nowMs at or
        // after 12000; outputs without a time stay.
        if (it.value() && *it.value() <= nowMs)
            it = outputs_.erase(it);
        else
            ++it;
    }
    return stop;
}

QStringList SimulatedSkerrit::activeOutputs() const {
    QStringList ids = outputs_.keys();
    // Sorted because QHash order is arbitrary.
    ids.sort();
    return ids;
}

TelemetryReadings SimulatedSkerrit::readings(std::optional<double> streamFps,
                                             std::optional<int> speakerVolumePercent) const {
    TelemetryReadings r;
    r.temperatureC = state_.temperatureC;
    r.currentA = state_.currentA;
    r.voltageV = state_.voltageV;
    r.batteryPercent = state_.batteryPercent(spec_);
    r.charging = state_.charging;
    r.networkConnected = state_.networkConnected;
    r.rssiDbm = state_.rssiDbm;
    r.beaconAdvertising = beacon_;
    r.streamFps = streamFps;
    r.speakerVolumePercent = speakerVolumePercent;
    return r;
}

QJsonObject SimulatedSkerrit::nextTelemetry(std::optional<double> streamFps,
                                            std::optional<int> speakerVolumePercent) {
    // Pre-increment: the first message carries sequence 1.
    return formatTelemetry(style_, id_, ++seq_, readings(streamFps, speakerVolumePercent));
}

QJsonObject SimulatedSkerrit::describe(qint64 nowMs) const {
    const auto controller = deadMan_.controller();
    const auto validUntil = deadMan_.validUntil();
    return QJsonObject{
        {"id", id_},
        {"x", state_.position.x()},
        {"y", state_.position.y()},
        {"heading_deg", state_.heading * 180.0 / std::numbers::pi},
        {"speed", state_.speed},
        {"turn_rate", state_.turnRate},
        {"odometer_m", state_.odometerM},
        {"battery_percent", state_.batteryPercent(spec_)},
        {"voltage_v", state_.voltageV},
        {"current_a", state_.currentA},
        {"temperature_c", state_.temperatureC},
        {"charging", state_.charging},
        {"docked", state_.docked},
        {"rssi_dbm", state_.rssiDbm},
        {"network_connected", state_.networkConnected},
        {"inputs", QJsonObject{{"forward", inputs_.forward},
                               {"reverse", inputs_.reverse},
                               {"left", inputs_.left},
                               {"right", inputs_.right},
                               {"brake", inputs_.brake || holdBrakeUntilStill_}}},
        {"lights", QJsonObject{{"headlight1", accessories_.headlight1},
                               {"headlight2", accessories_.headlight2},
                               {"auxlight1", accessories_.auxlight1},
                               {"auxlight2", accessories_.auxlight2}}},
        {"servo_angle", accessories_.servoAngle},
        {"outputs", QJsonArray::fromStringList(activeOutputs())},
        {"controller", controller ? QJsonValue(*controller) : QJsonValue()},
        {"control_valid_until", validUntil ? QJsonValue(hub::isoUtc(*validUntil)) : QJsonValue()},
        {"control_live", controller && validUntil && nowMs < *validUntil},
        {"camera", QJsonObject{{"streaming", camera_.streaming},
                               {"fps", camera_.fps},
                               {"framesize", camera_.frameSizeCode},
                               {"quality", camera_.quality}}},
        {"telemetry_style", telemetryStyleName(style_)},
        {"seq", static_cast<double>(seq_)},
    };
}

CommandOutcome SimulatedSkerrit::applyCamera(const QString& cockpit, const QString& event,
                                             const QString& payload, qint64 nowMs) {
    // Only a stream start with payload "1" (spaces trimmed) needs a live lease; stopping the
    // stream and other camera events need only maySwitchOff.
    const bool starting = event == QLatin1String("camera:stream") && payload.trimmed() == "1";
    if (starting ? !deadMan_.mayDrive(cockpit, nowMs) : !deadMan_.maySwitchOff(cockpit))
        return CommandOutcome::refused("NO CONTROL");
    // Control is checked first, so a refused cockpit leaves camera_ unchanged; otherwise an error
    // text from the camera code becomes the refusal.
    if (auto error = media::applyCameraCommand(camera_, event, payload))
        return CommandOutcome::refused(*error);
    return CommandOutcome::ok();
}

}  // namespace sim::skerrit
