/*
 * Maps a profile object to an Actuator from its trimmed, lower-cased id. It tries motion ids, then
 * three families of light ids, then servos, and finally plain outputs with an optional ".on" or
 * ".off" suffix; the first family that matches returns. lightLevel holds the level rules shared by
 * the light families.
 */
#include "skerrit/actuators.h"

#include <QRegularExpression>
#include <algorithm>

namespace sim::skerrit {

namespace {

int lightLevel(bool head, const QString& text) {
    // "off" gives 0 and no level gives full brightness: 100 for a headlight, 1 for an aux light.
    // Numbers are clamped to 1 to 100 or 1 to 4, so "0" becomes 1, not off.
    if (text == QLatin1String("off")) return 0;
    if (text.isEmpty()) return head ? 100 : 1;
    return head ? qBound(1, text.toInt(), 100) : qBound(1, text.toInt(), 4);
}

}  // namespace

std::optional<Actuator> actuatorFor(const QJsonObject& profile) {
    const QString id = profile.value("id").toString().trimmed();
    // A profile without a usable id maps to no actuator at all.
    if (id.isEmpty()) return std::nullopt;
    const QString lower = id.toLower();
    const QString mode = profile.value("mode").toString();
    Actuator a;
    // Profiles come from the scenario and the control endpoint: a duration out of range means
    // none, rather than a conversion of a value no integer holds.
    const double duration = profile.value("duration_ms").toDouble(0);
    a.durationMs = duration > 0 && duration <= double(kMaxOutputDurationMs)
                       ? static_cast<qint64>(duration)
                       : 0;

    if (lower.startsWith(QLatin1String("motion."))) {
        const QString what = lower.mid(7);
        // Starts as Output. The prefixes below cannot overlap, so at most one test changes the
        // kind. Only a motion id that matches none of them keeps its full id as the output name.
        a.kind = ActuatorKind::Output;
        if (what.startsWith(QLatin1String("forward"))) a.kind = ActuatorKind::DriveForward;
        if (what.startsWith(QLatin1String("reverse")) || what.startsWith(QLatin1String("back")))
            a.kind = ActuatorKind::DriveReverse;
        if (what.startsWith(QLatin1String("left"))) a.kind = ActuatorKind::TurnLeft;
        if (what.startsWith(QLatin1String("right"))) a.kind = ActuatorKind::TurnRight;
        if (what.startsWith(QLatin1String("brake")) || what.startsWith(QLatin1String("stop")))
            a.kind = ActuatorKind::Brake;
        if (a.kind == ActuatorKind::Output) a.output = lower;
        return a;
    }

    static const QRegularExpression legacyLight(
        QStringLiteral("^(head|aux)light[_.-]?([12])(?:[._-](\\d{1,3}|off))?$"));
    if (const auto m = legacyLight.match(lower); m.hasMatch()) {
        const bool head = m.captured(1) == QLatin1String("head");
        a.kind = head ? ActuatorKind::Headlight : ActuatorKind::Auxlight;
        a.channel = m.captured(2).toInt();
        a.level = lightLevel(head, m.captured(3));
        return a;
    }
    // "light.low.N" and "light.high.N" are headlight channels 1 and 2 at headlight levels, e.g.
    // "light.high.off" is channel 2 at level 0.
    static const QRegularExpression beam(QStringLiteral("^light\\.(low|high)\\.(\\d{1,3}|off)$"));
    if (const auto m = beam.match(lower); m.hasMatch()) {
        a.kind = ActuatorKind::Headlight;
        a.channel = m.captured(1) == QLatin1String("low") ? 1 : 2;
        a.level = lightLevel(true, m.captured(2));
        return a;
    }
    // "led.stripN.D" is an aux light whose single digit is clamped to 1 to 4, so "led.strip1.9"
    // gives level 4 and "led.strip1.0" gives level 1.
    static const QRegularExpression strip(QStringLiteral("^led\\.strip([12])\\.(\\d|off)$"));
    if (const auto m = strip.match(lower); m.hasMatch()) {
        a.kind = ActuatorKind::Auxlight;
        a.channel = m.captured(1).toInt();
        a.level = lightLevel(false, m.captured(2));
        return a;
    }

    if (mode == QLatin1String("servo") || lower.startsWith(QLatin1String("servo"))) {
        a.kind = ActuatorKind::Servo;
        static const QRegularExpression position(QStringLiteral("position[_.-]?([12])$"));
        if (const auto m = position.match(lower); m.hasMatch()) {
            a.presetAngle = m.captured(1) == QLatin1String("1") ? 30 : 150;
        } else if (lower.endsWith(QLatin1String(".up")) || lower.endsWith(QLatin1String(".open"))) {
            a.presetAngle = 150;
        } else if (lower.endsWith(QLatin1String(".down")) ||
                   lower.endsWith(QLatin1String(".close"))) {
            a.presetAngle = 30;
        } else if (profile.value("angle").isDouble()) {
            // The angle is clamped while still a double, before the conversion to int.
            a.presetAngle =
                static_cast<int>(std::clamp(profile.value("angle").toDouble(), 0.0, 180.0));
        }
        // The servo holds its angle only when it has no preset angle, servo_mode is not "pulse"
        // and the duration is 0.
        a.holdsAngle = !a.presetAngle && profile.value("servo_mode").toString() != "pulse" &&
                       a.durationMs == 0;
        return a;
    }

    a.kind = ActuatorKind::Output;
    a.output = lower;
    // A trailing ".on" or ".off" is cut from the output name, e.g. "pump.off" drives the output
    // "pump" with switchesOff set, and "pump.on" drives "pump" with switchesOff left as it was.
    if (lower.endsWith(QLatin1String(".on"))) {
        a.output = lower.chopped(3);
    } else if (lower.endsWith(QLatin1String(".off"))) {
        a.output = lower.chopped(4);
        a.switchesOff = true;
    }
    return a;
}

}  // namespace sim::skerrit
