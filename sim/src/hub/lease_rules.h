#pragma once

// Who may drive a Skerrit, and the lease_state the hub sends about it. Pure code: the caller
// passes the service time, so tests run with any clock.

#include <QHash>
#include <QJsonObject>
#include <QString>
#include <optional>

namespace sim::hub {

enum class AccessBasis { None, Operator, Registrar, Renter };

QString accessBasisName(AccessBasis basis);  // "operator", "registrar", "renter"; "" for None

// A renter's booked window on the Skerrit, service time in ms since the epoch.
struct RentalWindow {
    QString leaseId;
    qint64 startedAtMs = 0;
    qint64 expiresAtMs = 0;

    bool contains(qint64 nowMs) const { return nowMs >= startedAtMs && nowMs < expiresAtMs; }
};

// What a cockpit is entitled to on one Skerrit: its basis, and for a renter the booked window
// that is current or comes next.
struct Entitlement {
    AccessBasis basis = AccessBasis::None;
    std::optional<RentalWindow> rental;

    // May drive at this moment if nobody else holds the Skerrit.
    bool eligibleAt(qint64 nowMs) const;
};

// Hard cap of the console: validUntil at most this far after serverTime.
inline constexpr qint64 kMaxLeaseSliceMs = 5000;

struct LeaseDecision {
    AccessBasis basis = AccessBasis::None;
    bool canControl = false;
    std::optional<qint64> validUntilMs;
    std::optional<RentalWindow> lease;
};

// The grant for one cockpit at nowMs. holdsControl: the arbiter gave this cockpit the Skerrit.
// sliceMs is clamped to 1..kMaxLeaseSliceMs; a renter's slice also ends with the booking.
LeaseDecision decideLease(const Entitlement& entitlement, bool holdsControl, qint64 nowMs,
                          qint64 sliceMs);

// The lease_state payload (protocolVersion 1, ISO-8601 UTC stamps with milliseconds).
QJsonObject leaseStateMessage(const QString& skerritId, const LeaseDecision& decision,
                              qint64 serverTimeMs);

// ISO-8601 UTC with milliseconds, "2026-12-15T10:00:00.000Z".
QString isoUtc(qint64 msSinceEpoch);

// One cockpit at a time holds control of a Skerrit. Cockpits are identified by the hub's
// connection id.
class ControlArbiter {
public:
    // The holder of a Skerrit, if any.
    std::optional<QString> holder(const QString& skerritId) const;

    // Gives the Skerrit to the cockpit if it is free or already held by it. Returns whether the
    // cockpit holds it afterwards.
    bool claim(const QString& skerritId, const QString& cockpitId);

    // Frees the Skerrit if the cockpit holds it. Returns whether it did.
    bool release(const QString& skerritId, const QString& cockpitId);

    // Frees everything the cockpit holds; returns the Skerrits it held.
    QStringList releaseAll(const QString& cockpitId);

private:
    QHash<QString, QString> holders_;  // Skerrit id -> cockpit id
};

}  // namespace sim::hub
