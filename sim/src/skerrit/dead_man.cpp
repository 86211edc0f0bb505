/*
 * Tracks which cockpit controls the Skerrit and until when, and turns each way control can end
 * into a StopCause. grant sets the lease; withdraw, linkDropped and poll all end it through
 * release, which keeps lastController_ so the former controller can still switch things off.
 * driveCommand watches one cockpit's drive commands for the stop sequence, keeping its progress in
 * brakeReleasedAt_ and stoppedSinceRelease_ between calls.
 */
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
    // A different cockpit starts with no stop-sequence progress; a renewal by the same cockpit
    // keeps it. The very first grant compares nullopt with the cockpit and resets too.
    if (controller_ != cockpit) {
        brakeReleasedAt_.reset();
        stoppedSinceRelease_ = 0;
    }
    controller_ = cockpit;
    lastController_ = cockpit;
    validUntil_ = validUntilMs;
}

std::optional<StopCause> DeadMan::release(StopCause cause) {
    controller_.reset();
    validUntil_.reset();
    brakeReleasedAt_.reset();
    stoppedSinceRelease_ = 0;
    return cause;
}

std::optional<StopCause> DeadMan::withdraw(const QString& cockpit) {
    if (controller_ != cockpit) return std::nullopt;
    return release(StopCause::ControlWithdrawn);
}

std::optional<StopCause> DeadMan::linkDropped(const QString& cockpit) {
    if (controller_ != cockpit) return std::nullopt;
    return release(StopCause::LinkDropped);
}

std::optional<StopCause> DeadMan::poll(qint64 nowMs) {
    // Fires once per lease, since release clears validUntil_. At nowMs equal to validUntil the
    // lease already counts as lapsed, matching the strict < in mayDrive.
    if (!controller_ || !validUntil_ || nowMs < *validUntil_) return std::nullopt;
    return release(StopCause::LeaseLapsed);
}

bool DeadMan::mayDrive(const QString& cockpit, qint64 nowMs) const {
    return controller_ == cockpit && validUntil_ && nowMs < *validUntil_;
}

bool DeadMan::maySwitchOff(const QString& cockpit) const {
    if (controller_) return *controller_ == cockpit;
    // With nobody in control the last controller may still switch off; before any grant
    // lastController_ is empty and every cockpit may.
    return lastController_.isEmpty() || lastController_ == cockpit;
}

std::optional<StopCause> DeadMan::driveCommand(const QString& cockpit, ActuatorKind kind,
                                               bool enabled, qint64 nowMs) {
    if (controller_ != cockpit) return std::nullopt;
    // Any command that switches something on abandons a stop sequence in progress.
    if (enabled) {
        brakeReleasedAt_.reset();
        stoppedSinceRelease_ = 0;
        return std::nullopt;
    }
    if (kind == ActuatorKind::Brake) {
        brakeReleasedAt_ = nowMs;
        stoppedSinceRelease_ = 0;
        return std::nullopt;
    }
    if (!brakeReleasedAt_) return std::nullopt;
    // Too late, e.g. brake released at 1000 ms and a direction off at 2600 ms: 1600 > 1500, so
    // progress resets and this command is not counted.
    if (nowMs - *brakeReleasedAt_ > kStopSequenceWindowMs) {
        brakeReleasedAt_.reset();
        stoppedSinceRelease_ = 0;
        return std::nullopt;
    }
    // One bit per kind by its enum position; Brake returned above, so only the four directions set
    // bits. Example: brake off at 1000 ms, forward, reverse and left off by 1400 ms, right off at
    // 1600 ms completes in 600 ms and returns StopSequence.
    const auto bit = [](ActuatorKind k) { return 1u << static_cast<unsigned>(k); };
    stoppedSinceRelease_ |= bit(kind);
    const unsigned all = bit(ActuatorKind::DriveForward) | bit(ActuatorKind::DriveReverse) |
                         bit(ActuatorKind::TurnLeft) | bit(ActuatorKind::TurnRight);
    if ((stoppedSinceRelease_ & all) != all) return std::nullopt;
    brakeReleasedAt_.reset();
    stoppedSinceRelease_ = 0;
    // Control is not released here; the caller acts on the cause.
    return StopCause::StopSequence;
}

}  // namespace sim::skerrit
