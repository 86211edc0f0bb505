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
    : m_id(std::move(id)), m_style(style), m_spec(spec), m_state(initial), m_rng(seed) {}

void SimulatedSkerrit::setProfiles(const QJsonArray& rules) {
    m_rules = rules;
    m_actuators.clear();
    for (const QJsonValue& v : rules) {
        if (!v.isObject()) continue;
        const QJsonObject profile = v.toObject();
        if (auto a = actuatorFor(profile)) m_actuators.insert(profile.value("id").toString(), *a);
    }
    // Outputs no profile switches any more are off.
    QSet<QString> known;
    for (const Actuator& a : std::as_const(m_actuators))
        if (a.kind == ActuatorKind::Output) known.insert(a.output);
    for (auto it = m_outputs.begin(); it != m_outputs.end();) {
        if (known.contains(it.key()))
            ++it;
        else
            it = m_outputs.erase(it);
    }
}

CommandOutcome SimulatedSkerrit::apply(const QString& cockpit, const ProfileCommand& cmd,
                                       qint64 nowMs) {
    const auto found = m_actuators.constFind(cmd.profileId);
    if (found == m_actuators.constEnd()) return CommandOutcome::refused("UNKNOWN PROFILE");
    const Actuator a = found.value();
    if (cmd.value && !std::isfinite(*cmd.value)) return CommandOutcome::refused("INVALID VALUE");
    const bool on = cmd.enabled.value_or(true);
    if (on ? !m_deadMan.mayDrive(cockpit, nowMs) : !m_deadMan.maySwitchOff(cockpit))
        return CommandOutcome::refused("NO CONTROL");

    switch (a.kind) {
        case ActuatorKind::DriveForward:
        case ActuatorKind::DriveReverse:
        case ActuatorKind::TurnLeft:
        case ActuatorKind::TurnRight:
        case ActuatorKind::Brake:
            return applyDrive(cockpit, a, on, std::clamp(cmd.value.value_or(100.0), 0.0, 100.0),
                              nowMs);
        case ActuatorKind::Headlight:
        case ActuatorKind::Auxlight: {
            int& lamp = a.kind == ActuatorKind::Headlight
                            ? (a.channel == 1 ? m_accessories.headlight1 : m_accessories.headlight2)
                            : (a.channel == 1 ? m_accessories.auxlight1 : m_accessories.auxlight2);
            if (on)
                lamp = a.level;  // the OFF profile has level 0
            else if (a.level != 0 && lamp == a.level)
                lamp = 0;
            return CommandOutcome::ok();
        }
        case ActuatorKind::Servo:
            if (a.presetAngle) {
                if (on) m_accessories.servoAngle = *a.presetAngle;
                return CommandOutcome::ok();
            }
            if (!on) return CommandOutcome::ok();
            if (!cmd.value) return CommandOutcome::refused("INVALID VALUE");
            m_accessories.servoAngle =
                std::clamp(static_cast<int>(std::lround(*cmd.value)), 0, 180);
            return CommandOutcome::ok();
        case ActuatorKind::Output:
            if (on && !a.switchesOff)
                m_outputs.insert(a.output, a.durationMs > 0
                                               ? std::optional<qint64>(nowMs + a.durationMs)
                                               : std::nullopt);
            else if (on || !a.switchesOff)
                m_outputs.remove(a.output);
            return CommandOutcome::ok();
    }
    return CommandOutcome::ok();
}

CommandOutcome SimulatedSkerrit::applyDrive(const QString& cockpit, const Actuator& a, bool on,
                                            double power, qint64 nowMs) {
    const double p = on ? power : 0.0;
    switch (a.kind) {
        case ActuatorKind::DriveForward:
            m_inputs.forward = p;
            if (on) m_inputs.reverse = 0;
            break;
        case ActuatorKind::DriveReverse:
            m_inputs.reverse = p;
            if (on) m_inputs.forward = 0;
            break;
        case ActuatorKind::TurnLeft:
            m_inputs.left = p;
            if (on) m_inputs.right = 0;
            break;
        case ActuatorKind::TurnRight:
            m_inputs.right = p;
            if (on) m_inputs.left = 0;
            break;
        case ActuatorKind::Brake:
            m_inputs.brake = on;
            if (on) m_inputs.forward = m_inputs.reverse = m_inputs.left = m_inputs.right = 0;
            break;
        default:
            break;
    }
    if (on) m_holdBrakeUntilStill = false;
    if (auto stop = m_deadMan.driveCommand(cockpit, a.kind, on, nowMs)) {
        emergencyStop();
        m_pendingStop = stop;
    }
    return CommandOutcome::ok();
}

std::optional<StopCause> SimulatedSkerrit::takePendingStop() {
    auto stop = m_pendingStop;
    m_pendingStop.reset();
    return stop;
}

void SimulatedSkerrit::emergencyStop() {
    m_inputs = DriveInputs{};
    m_holdBrakeUntilStill = true;
}

std::optional<StopCause> SimulatedSkerrit::step(double dt, qint64 nowMs, const Yard& yard) {
    const auto stop = m_deadMan.poll(nowMs);
    if (stop) emergencyStop();

    DriveInputs effective = m_inputs;
    if (m_holdBrakeUntilStill) effective.brake = true;
    skerrit::step(m_state, m_spec, yard, effective, m_accessories, dt, m_rng);
    if (m_holdBrakeUntilStill && std::abs(m_state.speed) < 1e-3 &&
        std::abs(m_state.turnRate) < 1e-3)
        m_holdBrakeUntilStill = false;

    for (auto it = m_outputs.begin(); it != m_outputs.end();) {
        if (it.value() && *it.value() <= nowMs)
            it = m_outputs.erase(it);
        else
            ++it;
    }
    return stop;
}

QStringList SimulatedSkerrit::activeOutputs() const {
    QStringList ids = m_outputs.keys();
    ids.sort();
    return ids;
}

TelemetryReadings SimulatedSkerrit::readings(std::optional<double> streamFps) const {
    TelemetryReadings r;
    r.temperatureC = m_state.temperatureC;
    r.currentA = m_state.currentA;
    r.voltageV = m_state.voltageV;
    r.batteryPercent = m_state.batteryPercent(m_spec);
    r.charging = m_state.charging;
    r.networkConnected = m_state.networkConnected;
    r.rssiDbm = m_state.rssiDbm;
    r.streamFps = streamFps;
    return r;
}

QJsonObject SimulatedSkerrit::nextTelemetry(std::optional<double> streamFps) {
    return formatTelemetry(m_style, m_id, ++m_seq, readings(streamFps));
}

QJsonObject SimulatedSkerrit::describe(qint64 nowMs) const {
    const auto controller = m_deadMan.controller();
    const auto validUntil = m_deadMan.validUntil();
    return QJsonObject{
        {"id", m_id},
        {"x", m_state.position.x()},
        {"y", m_state.position.y()},
        {"heading_deg", m_state.heading * 180.0 / std::numbers::pi},
        {"speed", m_state.speed},
        {"turn_rate", m_state.turnRate},
        {"odometer_m", m_state.odometerM},
        {"battery_percent", m_state.batteryPercent(m_spec)},
        {"voltage_v", m_state.voltageV},
        {"current_a", m_state.currentA},
        {"temperature_c", m_state.temperatureC},
        {"charging", m_state.charging},
        {"docked", m_state.docked},
        {"rssi_dbm", m_state.rssiDbm},
        {"network_connected", m_state.networkConnected},
        {"inputs", QJsonObject{{"forward", m_inputs.forward},
                               {"reverse", m_inputs.reverse},
                               {"left", m_inputs.left},
                               {"right", m_inputs.right},
                               {"brake", m_inputs.brake || m_holdBrakeUntilStill}}},
        {"lights", QJsonObject{{"headlight1", m_accessories.headlight1},
                               {"headlight2", m_accessories.headlight2},
                               {"auxlight1", m_accessories.auxlight1},
                               {"auxlight2", m_accessories.auxlight2}}},
        {"servo_angle", m_accessories.servoAngle},
        {"outputs", QJsonArray::fromStringList(activeOutputs())},
        {"controller", controller ? QJsonValue(*controller) : QJsonValue()},
        {"control_valid_until", validUntil ? QJsonValue(hub::isoUtc(*validUntil)) : QJsonValue()},
        {"control_live", controller && validUntil && nowMs < *validUntil},
        {"camera", QJsonObject{{"streaming", m_camera.streaming},
                               {"fps", m_camera.fps},
                               {"framesize", m_camera.frameSizeCode},
                               {"quality", m_camera.quality}}},
        {"telemetry_style", telemetryStyleName(m_style)},
        {"seq", static_cast<double>(m_seq)},
    };
}

CommandOutcome SimulatedSkerrit::applyCamera(const QString& cockpit, const QString& event,
                                             const QString& payload, qint64 nowMs) {
    const bool starting = event == QLatin1String("camera:stream") && payload.trimmed() == "1";
    if (starting ? !m_deadMan.mayDrive(cockpit, nowMs) : !m_deadMan.maySwitchOff(cockpit))
        return CommandOutcome::refused("NO CONTROL");
    if (auto error = media::applyCameraCommand(m_camera, event, payload))
        return CommandOutcome::refused(*error);
    return CommandOutcome::ok();
}

}  // namespace sim::skerrit
