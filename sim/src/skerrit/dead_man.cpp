#include "skerrit/dead_man.h"

namespace sim::skerrit {

QString stopCauseName(StopCause cause) {
    switch (cause) {
        case StopCause::LeaseLapsed:
            return QStringLiteral("lease lapsed");
        case StopCause::LinkDropped:
            return QStringLiteral("link dropped");
        case StopCause::ControlWithdrawn:
            return QStringLiteral("control withdrawn");
        case StopCause::StopSequence:
            return QStringLiteral("stop sequence");
    }
    return {};
}

void DeadMan::grant(const QString& cockpit, qint64 validUntilMs) {
    if (m_controller != cockpit) {
        m_brakeReleasedAt.reset();
        m_stoppedSinceRelease = 0;
    }
    m_controller = cockpit;
    m_lastController = cockpit;
    m_validUntil = validUntilMs;
}

std::optional<StopCause> DeadMan::release(StopCause cause) {
    m_controller.reset();
    m_validUntil.reset();
    m_brakeReleasedAt.reset();
    m_stoppedSinceRelease = 0;
    return cause;
}

std::optional<StopCause> DeadMan::withdraw(const QString& cockpit) {
    if (m_controller != cockpit) return std::nullopt;
    return release(StopCause::ControlWithdrawn);
}

std::optional<StopCause> DeadMan::linkDropped(const QString& cockpit) {
    if (m_controller != cockpit) return std::nullopt;
    return release(StopCause::LinkDropped);
}

std::optional<StopCause> DeadMan::poll(qint64 nowMs) {
    if (!m_controller || !m_validUntil || nowMs < *m_validUntil) return std::nullopt;
    return release(StopCause::LeaseLapsed);
}

bool DeadMan::mayDrive(const QString& cockpit, qint64 nowMs) const {
    return m_controller == cockpit && m_validUntil && nowMs < *m_validUntil;
}

bool DeadMan::maySwitchOff(const QString& cockpit) const {
    if (m_controller) return *m_controller == cockpit;
    return m_lastController.isEmpty() || m_lastController == cockpit;
}

std::optional<StopCause> DeadMan::driveCommand(const QString& cockpit, ActuatorKind kind,
                                               bool enabled, qint64 nowMs) {
    if (m_controller != cockpit) return std::nullopt;
    if (enabled) {
        m_brakeReleasedAt.reset();
        m_stoppedSinceRelease = 0;
        return std::nullopt;
    }
    if (kind == ActuatorKind::Brake) {
        m_brakeReleasedAt = nowMs;
        m_stoppedSinceRelease = 0;
        return std::nullopt;
    }
    if (!m_brakeReleasedAt) return std::nullopt;
    if (nowMs - *m_brakeReleasedAt > kStopSequenceWindowMs) {
        m_brakeReleasedAt.reset();
        m_stoppedSinceRelease = 0;
        return std::nullopt;
    }
    const auto bit = [](ActuatorKind k) { return 1u << static_cast<unsigned>(k); };
    m_stoppedSinceRelease |= bit(kind);
    const unsigned all = bit(ActuatorKind::DriveForward) | bit(ActuatorKind::DriveReverse) |
                         bit(ActuatorKind::TurnLeft) | bit(ActuatorKind::TurnRight);
    if ((m_stoppedSinceRelease & all) != all) return std::nullopt;
    m_brakeReleasedAt.reset();
    m_stoppedSinceRelease = 0;
    return StopCause::StopSequence;
}

}  // namespace sim::skerrit
