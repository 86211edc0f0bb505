/*
 * Maps a hardware profile object to an Actuator from its id, trimmed and lower-cased. Motion ids
 * become drive, turn or brake actions. Head and aux light ids become lights with a channel and a
 * level. A servo id or mode becomes a servo, and anything else becomes a plain output. The checks
 * run in that order, and the first match returns.
 */
#include "skerrit/Actuators.h"

#include <QRegularExpression>

namespace sim::skerrit {

std::optional<Actuator> actuatorFor(const QJsonObject& profile) {
    const QString id = profile.value("id").toString().trimmed();
    // A profile without a usable id maps to no actuator at all.
    if (id.isEmpty()) return std::nullopt;
    const QString lower = id.toLower();
    const QString mode = profile.value("mode").toString();
    Actuator a;
    const double duration = profile.value("duration_ms").toDouble(0);
    // A missing or non-positive duration_ms gives 0.
    a.durationMs = duration > 0 ? static_cast<qint64>(duration) : 0;

    if (lower.startsWith(QLatin1String("motion."))) {
        // Drops the seven characters of "motion." and matches the rest by prefix, so
        // "motion.forward_fast" drives forward and an unknown word gives Output.
        const QString what = lower.mid(7);
        if (what.startsWith(QLatin1String("forward")))
            a.kind = ActuatorKind::DriveForward;
        else if (what.startsWith(QLatin1String("reverse")) ||
                 what.startsWith(QLatin1String("back")))
            a.kind = ActuatorKind::DriveReverse;
        else if (what.startsWith(QLatin1String("left")))
            a.kind = ActuatorKind::TurnLeft;
        else if (what.startsWith(QLatin1String("right")))
            a.kind = ActuatorKind::TurnRight;
        else if (what.startsWith(QLatin1String("brake")) || what.startsWith(QLatin1String("stop")))
            a.kind = ActuatorKind::Brake;
        else
            a.kind = ActuatorKind::Output;
        return a;
    }

    static const QRegularExpression light(
        QStringLiteral("^(head|aux)light[_.-]?([12])(?:[._-](\\d{1,3}|off))?$"));
    if (const auto m = light.match(lower); m.hasMatch()) {
        const bool head = m.captured(1) == QLatin1String("head");
        a.kind = head ? ActuatorKind::Headlight : ActuatorKind::Auxlight;
        // The channel is 1 or 2. A level of "off" gives 0, no level gives 100 for a headlight and
        // 1 for an aux light, and numbers are clamped to 1 to 100 or 1 to 4, so "auxlight2_9"
        // gives level 4.
        a.channel = m.captured(2).toInt();
        const QString level = m.captured(3);
        if (level == QLatin1String("off"))
            a.level = 0;
        else if (level.isEmpty())
            a.level = head ? 100 : 1;
        else
            a.level = head ? qBound(1, level.toInt(), 100) : qBound(1, level.toInt(), 4);
        return a;
    }

    if (mode == QLatin1String("servo") || lower.startsWith(QLatin1String("servo"))) {
        a.kind = ActuatorKind::Servo;
        static const QRegularExpression position(QStringLiteral("position[_.-]?([12])$"));
        if (const auto m = position.match(lower); m.hasMatch()) {
            // position1 presets 30 degrees and position2 presets 150. Otherwise, a numeric angle
            // member is clamped to 0 to 180.
            a.presetAngle = m.captured(1) == QLatin1String("1") ? 30 : 150;
        } else if (profile.value("angle").isDouble()) {
            a.presetAngle = qBound(0, static_cast<int>(profile.value("angle").toDouble()), 180);
        }
        // The servo holds its angle only when it has no preset angle, servo_mode is not "pulse"
        // and the duration is 0.
        a.holdsAngle = !a.presetAngle && profile.value("servo_mode").toString() != "pulse" &&
                       a.durationMs == 0;
        return a;
    }

    a.kind = ActuatorKind::Output;
    return a;
}

}  // namespace sim::skerrit
