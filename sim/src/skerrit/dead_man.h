#pragma once

// The Skerrit's own safety rule: it drives only while the cockpit that controls it holds a
// live lease. When that lease lapses, the cockpit's link drops, the hub withdraws control, or
// the cockpit sends its stop sequence (brake released, then all four directions off), the
// Skerrit stops. Pure code: times are service time in ms, passed in.

#include <QString>
#include <optional>

#include "skerrit/actuators.h"

namespace sim::skerrit {

enum class StopCause { LeaseLapsed, LinkDropped, ControlWithdrawn, StopSequence };

QString stopCauseName(StopCause cause);  // "lease lapsed", "link dropped", ...

class DeadMan {
public:
    // The stop sequence must complete within this time after the brake release.
    static constexpr qint64 kStopSequenceWindowMs = 1500;

    // The hub granted control to `cockpit` until validUntilMs. A grant to another cockpit
    // replaces the controller.
    void grant(const QString& cockpit, qint64 validUntilMs);

    // The hub told the cockpit it may no longer control (or handed the Skerrit to another).
    std::optional<StopCause> withdraw(const QString& cockpit);

    // The cockpit's connection went away.
    std::optional<StopCause> linkDropped(const QString& cockpit);

    // A drive or brake command from `cockpit`; watches for the stop sequence.
    std::optional<StopCause> driveCommand(const QString& cockpit, ActuatorKind kind, bool enabled,
                                          qint64 nowMs);

    // Checks the lease; fires once when it has lapsed.
    std::optional<StopCause> poll(qint64 nowMs);

    // May this cockpit switch things on now?
    bool mayDrive(const QString& cockpit, qint64 nowMs) const;
    // May this cockpit switch things off (the controller, the last one, or nobody holds it)?
    bool maySwitchOff(const QString& cockpit) const;

    std::optional<QString> controller() const { return controller_; }
    std::optional<qint64> validUntil() const { return validUntil_; }

private:
    std::optional<StopCause> release(StopCause cause);

    std::optional<QString> controller_;
    std::optional<qint64> validUntil_;
    QString lastController_;
    std::optional<qint64> brakeReleasedAt_;
    unsigned stoppedSinceRelease_ = 0;  // bit per direction switched off since the release
};

}  // namespace sim::skerrit
