#pragma once

// Faults the hub can be told to show, for tests of the console's failure handling. Set through
// the control endpoint (/_sim/hub/faults) or with --hub-fault on the command line. Pure code.
//
//   lease      normal | withhold | delay:<ms> | stale | invalid[:window|version|device|basis|shape]
//   time_sync  normal | delay:<ms> | silent | backwards | version | numbers
//   auth       normal | refuse
//   telemetry  normal | stop | malformed
//   clock_offset_ms  the hub's own clock runs this far from the service clock
//
// lease and telemetry faults may name one Skerrit (lease_skerrit, telemetry_skerrit); empty
// means every Skerrit.

#include <QJsonObject>
#include <QString>

namespace sim::hub {

struct HubFaults {
    enum class Lease { Normal, Withhold, Delay, Stale, Invalid };
    enum class TimeSync { Normal, Delay, Silent, Backwards, Version, Numbers };
    enum class Telemetry { Normal, Stop, Malformed };

    Lease lease = Lease::Normal;
    int leaseDelayMs = 0;
    QString invalidKind = QStringLiteral("window");
    QString leaseSkerrit;
    TimeSync timeSync = TimeSync::Normal;
    int timeSyncDelayMs = 0;
    bool refuseAuth = false;
    Telemetry telemetry = Telemetry::Normal;
    QString telemetrySkerrit;
    qint64 clockOffsetMs = 0;

    bool leaseAffects(const QString& skerritId) const {
        return lease != Lease::Normal && (leaseSkerrit.isEmpty() || leaseSkerrit == skerritId);
    }
    bool telemetryAffects(const QString& skerritId) const {
        return telemetry != Telemetry::Normal &&
               (telemetrySkerrit.isEmpty() || telemetrySkerrit == skerritId);
    }

    QJsonObject toJson() const;

    // Applies the members present in `changes` ({"lease": "delay:1500", "auth": "refuse", ...}).
    // On error nothing changes and *error names the bad member.
    bool apply(const QJsonObject& changes, QString* error);

    // One command-line spec, "lease=delay:1500" or "clock_offset_ms=-4000".
    bool applySpec(const QString& spec, QString* error);
};

}  // namespace sim::hub
