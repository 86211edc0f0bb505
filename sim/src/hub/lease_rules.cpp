/*
 * Decides whether a cockpit may drive a Skerrit and for how long, and renders that decision as a
 * lease_state JSON message. decideLease checks the entitlement's basis and, for renters, the
 * booked window, then caps the grant with the clamped slice. leaseStateMessage turns the resulting
 * LeaseDecision into ISO-8601 UTC fields, with JSON null for whatever is absent. ControlArbiter
 * keeps a hash from Skerrit id to the single cockpit holding it, and its claim and release calls
 * keep at most one holder per Skerrit.
 */
#include "hub/lease_rules.h"

#include <QDateTime>
#include <QJsonValue>
#include <QStringList>
#include <algorithm>

namespace sim::hub {

QString accessBasisName(AccessBasis basis) {
    switch (basis) {
        case AccessBasis::Operator:
            return QStringLiteral("operator");
        case AccessBasis::Registrar:
            return QStringLiteral("registrar");
        case AccessBasis::Renter:
            return QStringLiteral("renter");
        case AccessBasis::None:
            break;
    }
    // None has no name; leaseStateMessage turns this empty text into JSON null.
    return {};
}

bool Entitlement::eligibleAt(qint64 nowMs) const {
    switch (basis) {
        case AccessBasis::Operator:
        case AccessBasis::Registrar:
            return true;
        case AccessBasis::Renter:
            // A renter is eligible only inside a non-empty window, with the start inclusive and
            // the expiry exclusive: for 1000..2000, time 1999 is eligible and 2000 is not.
            return rental && rental->startedAtMs < rental->expiresAtMs && rental->contains(nowMs);
        case AccessBasis::None:
            break;
    }
    return false;
}

LeaseDecision decideLease(const Entitlement& entitlement, bool holdsControl, qint64 nowMs,
                          qint64 sliceMs) {
    LeaseDecision d;
    d.basis = entitlement.basis;
    if (entitlement.basis == AccessBasis::None) return d;
    // A renter's window is reported even when control is not granted, for example a booking that
    // starts later.
    if (entitlement.basis == AccessBasis::Renter && entitlement.rental &&
        entitlement.rental->startedAtMs < entitlement.rental->expiresAtMs)
        d.lease = entitlement.rental;
    if (!holdsControl || !entitlement.eligibleAt(nowMs)) return d;

    // Example: nowMs 10000 with sliceMs 9000 clamps to 5000, giving until 15000. For a renter
    // whose booking expires at 12000, until is cut to 12000.
    qint64 until = nowMs + std::clamp<qint64>(sliceMs, 1, kMaxLeaseSliceMs);
    if (entitlement.basis == AccessBasis::Renter) until = std::min(until, d.lease->expiresAtMs);
    if (until <= nowMs) return d;
    d.canControl = true;
    d.validUntilMs = until;
    return d;
}

QString isoUtc(qint64 msSinceEpoch) {
    return QDateTime::fromMSecsSinceEpoch(msSinceEpoch, Qt::UTC)
        .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

QJsonObject leaseStateMessage(const QString& skerritId, const LeaseDecision& d,
                              qint64 serverTimeMs) {
    QJsonObject lease;
    if (d.lease) {
        lease = QJsonObject{
            {QStringLiteral("leaseId"), d.lease->leaseId},
            {QStringLiteral("startedAt"), isoUtc(d.lease->startedAtMs)},
            {QStringLiteral("expiresAt"), isoUtc(d.lease->expiresAtMs)},
        };
    }
    const QString basis = accessBasisName(d.basis);
    return QJsonObject{
        {QStringLiteral("protocolVersion"), 1},
        {QStringLiteral("deviceId"), skerritId},
        {QStringLiteral("serverTime"), isoUtc(serverTimeMs)},
        {QStringLiteral("accessBasis"), basis.isEmpty() ? QJsonValue() : QJsonValue(basis)},
        {QStringLiteral("canControl"), d.canControl},
        {QStringLiteral("validUntil"),
         d.validUntilMs ? QJsonValue(isoUtc(*d.validUntilMs)) : QJsonValue()},
        {QStringLiteral("lease"), d.lease ? QJsonValue(lease) : QJsonValue()},
    };
}

std::optional<QString> ControlArbiter::holder(const QString& skerritId) const {
    auto it = holders_.constFind(skerritId);
    if (it == holders_.constEnd()) return std::nullopt;
    return it.value();
}

// A repeat claim by the holder succeeds without change. A different cockpit is refused, and the
// holder stays.
bool ControlArbiter::claim(const QString& skerritId, const QString& cockpitId) {
    auto it = holders_.find(skerritId);
    if (it == holders_.end()) {
        holders_.insert(skerritId, cockpitId);
        return true;
    }
    return it.value() == cockpitId;
}

bool ControlArbiter::release(const QString& skerritId, const QString& cockpitId) {
    auto it = holders_.find(skerritId);
    if (it == holders_.end() || it.value() != cockpitId) return false;
    holders_.erase(it);
    return true;
}

QStringList ControlArbiter::releaseAll(const QString& cockpitId) {
    QStringList freed;
    for (auto it = holders_.begin(); it != holders_.end();) {
        if (it.value() == cockpitId) {
            freed.append(it.key());
            // erase returns the next iterator, so entries can be removed while walking the hash.
            it = holders_.erase(it);
        } else {
            ++it;
        }
    }
    return freed;
}

}  // namespace sim::hub
