/*
 * Holds the simulated service state (operators, Skerrits, leases and revoked token ids) and
 * answers tokens, bookings, schedules, deck setups and image links against it. Time-dependent
 * checks read nowMs, whose ServiceClock gives a fixed instant when one is set, otherwise the wall
 * clock, plus a shift. Weekly slots are not stored: slotsOfWeek builds them from a Skerrit's rules
 * and explicit slots on each call, and both book and addSlotStartingSoon look slots up through it.
 * Changes are announced through the leasesChanged, presenceChanged, deckSetupChanged, tokenRevoked
 * and clockShifted signals.
 */
#include "world/world.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QUuid>
#include <algorithm>

#include "world/service_time.h"

namespace sim::world {

// Lower-case, without braces; used for lease ids and token jti values.
QString newUuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower(); }

qint64 ServiceClock::nowMs() const {
    // A fixed instant, when set, replaces the wall clock; the shift applies either way.
    return (fixed_ ? *fixed_ : QDateTime::currentMSecsSinceEpoch()) + shiftMs_;
}

QJsonValue DeckSetup::toWire() const {
    // An unsaved setup is sent as JSON null; a saved one is the config plus revision and
    // updated_at in ISO UTC.
    if (!saved()) return QJsonValue::Null;
    QJsonObject wire = config;
    wire.insert("revision", revision);
    wire.insert("updated_at", isoUtc(updatedAt));
    return wire;
}

bool isDecimalAmount(const QString& amount) {
    // Accepts "0", "12" and "12.50"; refuses leading zeros such as "01", a bare ".5", signs and
    // exponents.
    static const QRegularExpression re(QStringLiteral("^(0|[1-9]\\d*)(\\.\\d+)?$"));
    return re.match(amount).hasMatch();
}

bool isZeroAmount(const QString& amount) {
    // Zero in any decimal spelling, such as "0", "0.0" or "0.000", but not "00".
    static const QRegularExpression re(QStringLiteral("^0(?:\\.0+)?$"));
    return re.match(amount).hasMatch();
}

bool Lease::isFree() const { return isZeroAmount(amountEur); }

bool Lease::isCurrent(qint64 now) const {
    // Reads as startedAt < expiresAt and expiresAt > now, so a lease that has not started yet
    // still counts as current; activeLease adds the start check.
    return deviceKind == QLatin1String("skerrit") && status == QLatin1String("active") &&
           startedAt && expiresAt && *startedAt<*expiresAt&& * expiresAt> now;
}

World::World(QByteArray signingKey, QObject* parent)
    : QObject(parent), signer_(std::move(signingKey)) {}

void World::shiftClock(qint64 shiftMs) {
    clock_.setShiftMs(shiftMs);
    emit clockShifted(shiftMs);
}

const Operator* World::findOperator(const QString& subject) const {
    for (const Operator& o : operators_)
        if (o.subject == subject) return &o;
    return nullptr;
}

Skerrit* World::findSkerrit(const QString& id) {
    for (Skerrit& s : skerrits_)
        if (s.id == id) return &s;
    return nullptr;
}

const Skerrit* World::findSkerrit(const QString& id) const {
    // Reuses the non-const search; nothing is modified through the pointer.
    return const_cast<World*>(this)->findSkerrit(id);
}

// ---- tokens ---------------------------------------------------------------------------------

QByteArray World::issueToken(const QString& subject, std::optional<int> lifetimeSeconds) {
    const Operator* op = findOperator(subject);
    const qint64 now = nowMs() / 1000;
    // Times are whole seconds since the epoch; without lifetimeSeconds the World's
    // tokenLifetimeSeconds applies.
    QJsonObject claims{{"iat", now},
                       {"exp", now + lifetimeSeconds.value_or(tokenLifetimeSeconds)},
                       {"jti", newUuid()}};
    // An unknown subject still gets a token, under sub, which authenticate then refuses as naming
    // no operator.
    claims.insert(op && op->subjectAsSupertokensId ? "supertokens_id" : "sub", subject);
    if (op) {
        if (!op->name.isEmpty()) claims.insert("name", op->name);
        if (!op->email.isEmpty()) claims.insert("email", op->email);
    }
    return signer_.sign(claims);
}

// Signs the claims exactly as given, with no iat, exp or jti added, so authenticate refuses the
// token unless exp is among them.
QByteArray World::issueToken(const QJsonObject& claims) { return signer_.sign(claims); }

AuthResult World::authenticate(const QByteArray& token) const {
    AuthResult result;
    // Every failure keeps 401 except a suspended operator (403); success is status 0.
    result.status = 401;
    if (token.isEmpty()) {
        result.message = QStringLiteral("A bearer token is required.");
        return result;
    }
    QJsonObject claims;
    // Expired gets its own message; not-yet-valid, malformed and bad-signature tokens share one.
    switch (signer_.verify(token, nowMs() / 1000, &claims)) {
        case JwtSigner::Check::Valid:
            break;
        case JwtSigner::Check::Expired:
            result.message = QStringLiteral("The session has expired.");
            return result;
        case JwtSigner::Check::NotYetValid:
        case JwtSigner::Check::Malformed:
        case JwtSigner::Check::BadSignature:
            result.message = QStringLiteral("The session token is not valid.");
            return result;
    }
    // verify lets a token without exp through, so the expiry is required here.
    if (!claims.value("exp").isDouble()) {
        result.message = QStringLiteral("The session token has no expiry.");
        return result;
    }
    const QString jti = claims.value("jti").toString();
    // Revocation is by jti only; a token without jti skips both lists.
    if (!jti.isEmpty() && revoked_.contains(jti)) {
        result.message = QStringLiteral("The session was revoked.");
        return result;
    }
    if (!jti.isEmpty() && expired_.contains(jti)) {
        result.message = QStringLiteral("The session has expired.");
        return result;
    }
    const QJsonValue st = claims.value("supertokens_id");
    // supertokens_id takes precedence whenever present, even if sub is also set.
    const QString subject = st.isUndefined() ? claims.value("sub").toString() : st.toString();
    const Operator* op = findOperator(subject);
    if (subject.isEmpty() || !op) {
        result.message = QStringLiteral("The session names no known operator.");
        return result;
    }
    // Subject and claims are filled before the suspension check, so a 403 result still carries
    // them.
    result.subject = subject;
    result.claims = claims;
    if (op->suspended) {
        result.status = 403;
        result.message = QStringLiteral("This operator account is suspended.");
        return result;
    }
    result.status = 0;
    return result;
}

bool World::revokeToken(const QByteArray& token, bool asExpired) {
    QJsonObject claims;
    // With now at 0, any positive exp passes and any nbf after the epoch gives NotYetValid, so
    // both results are accepted and a token is revocable whatever its times.
    const auto check = signer_.verify(token, 0, &claims);  // 0: do not judge expiry here
    if (check != JwtSigner::Check::Valid && check != JwtSigner::Check::NotYetValid) return false;
    const QString jti = claims.value("jti").toString();
    if (jti.isEmpty()) return false;
    (asExpired ? expired_ : revoked_).insert(jti);
    emit tokenRevoked(jti);
    return true;
}

// ---- presence -------------------------------------------------------------------------------

bool World::setPresence(const QString& skerritId, const QString& presence) {
    Skerrit* s = findSkerrit(skerritId);
    if (!s) return false;
    // Returns true without a signal when nothing changes; false only for an unknown Skerrit.
    if (s->presence == presence) return true;
    s->presence = presence;
    emit presenceChanged(skerritId, presence);
    return true;
}

// ---- leases and schedules -------------------------------------------------------------------

QVector<Lease> World::leasesOf(const QString& subject) const {
    QVector<Lease> out;
    for (const Lease& l : leases_)
        if (l.holder == subject) out.append(l);
    return out;
}

std::optional<Lease> World::activeLease(const QString& subject, const QString& skerritId) const {
    const qint64 now = nowMs();
    for (const Lease& l : leases_) {
        // Current and already started: a booked future slot does not count here.
        if (l.holder == subject && l.deviceId == skerritId && l.isCurrent(now) &&
            *l.startedAt <= now)
            return l;
    }
    return std::nullopt;
}

QVector<Slot> World::slotsOfWeek(const Skerrit& skerrit, const QDate& monday) const {
    QVector<Slot> out;
    const Schedule& schedule = skerrit.schedule;
    if (!schedule.present) return out;
    // Every booking and schedule answer builds a week: what does not change from day to day (a
    // repeating slot's id, the Skerrit's open leases) is made once for the week.
    QStringList ruleIds;
    ruleIds.reserve(schedule.rules.size());
    for (const SlotRule& rule : schedule.rules)
        ruleIds.append(QLatin1String("slot-") + formatClock(rule.startMinute).remove(u':'));
    QVector<const Lease*> open;
    // Only active and pending leases of this Skerrit can mark a slot as taken.
    for (const Lease& l : leases_) {
        if (l.deviceId == skerrit.id &&
            (l.status == QLatin1String("active") || l.status == QLatin1String("pending")))
            open.append(&l);
    }
    out.reserve(7 * schedule.rules.size() + schedule.extraSlots.size());
    for (int d = 0; d < 7; ++d) {
        const QDate date = monday.addDays(d);
        const int weekday = date.dayOfWeek();
        const qsizetype first = out.size();  // the day's slots are out[first..]
        for (qsizetype i = 0; i < schedule.rules.size(); ++i) {
            const SlotRule& rule = schedule.rules[i];
            // An empty weekdays list means every day; otherwise it holds dayOfWeek numbers, 1 for
            // Monday.
            if (!rule.weekdays.isEmpty() && !rule.weekdays.contains(weekday)) continue;
            Slot& s = out.emplaceBack();
            s.id = ruleIds[i];
            s.date = date;
            s.startMinute = rule.startMinute;
            s.endMinute = rule.endMinute;
            s.price = rule.price;
            s.disabled = rule.disabled;
        }
        // Explicit slots match by exact date; the removal looks only at this day's slots from
        // first on, earlier explicit ones included, so of two with one id the later replaces the
        // earlier.
        for (const ExplicitSlot& e : schedule.extraSlots) {
            if (e.date != date) continue;
            // An explicit slot replaces a repeating one with the same id on its date.
            out.erase(std::remove_if(out.begin() + first, out.end(),
                                     [&](const Slot& x) { return x.id == e.id; }),
                      out.end());
            Slot& s = out.emplaceBack();
            s.id = e.id;
            s.date = date;
            s.startMinute = e.startMinute;
            s.endMinute = e.endMinute;
            s.price = e.price;
            s.disabled = e.disabled;
        }
        // Millisecond bounds come from the service midnight, so startMinute 570 is 09:30 at UTC+7
        // on that date.
        const qint64 midnight = serviceMidnight(date);
        for (auto s = out.begin() + first; s != out.end(); ++s) {
            s->startMs = midnight + qint64(s->startMinute) * 60'000;
            s->endMs = midnight + qint64(s->endMinute) * 60'000;
            for (const Lease* l : open) {
                // If several open leases match the slot id and date, the last one in leases_ wins.
                if (l->slotId == s->id && l->slotDate == date) {
                    s->leaseId = l->leaseId;
                    s->holder = l->holder;
                }
            }
        }
        // Most days come in order already, and sorting moves every slot even then.
        const auto notBefore = [](const Slot& a, const Slot& b) {
            return a.startMinute >= b.startMinute;
        };
        // notBefore flags any pair out of strict order, so equal start minutes also lead to a
        // sort; std::sort is not stable, so such slots may swap.
        if (std::adjacent_find(out.begin() + first, out.end(), notBefore) != out.end())
            std::sort(out.begin() + first, out.end(),
                      [](const Slot& a, const Slot& b) { return a.startMinute < b.startMinute; });
    }
    return out;
}

World::BookingResult World::book(const QString& subject, const BookingRequest& request) {
    BookingResult r;
    const auto refuse = [&r](int status, const char* code, const QString& message) {
        r.status = status;
        r.code = QLatin1String(code);
        r.message = message;
        return r;
    };
    // Checks run in a fixed order and the first failure answers: Skerrit, request form, price
    // form, leasing open, slot exists, times match, enabled, free, not begun, not taken, no other
    // reservation.
    const Skerrit* skerrit = findSkerrit(request.skerritId);
    if (!skerrit || !skerrit->schedule.present)
        return refuse(404, "not_found", QStringLiteral("This Skerrit takes no bookings."));
    const QDate date = QDate::fromString(request.slotDate, Qt::ISODate);
    const auto start = parseClock(request.startTime);
    const auto end = parseClock(request.endTime);
    static const QRegularExpression dateRe(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    // Both the regex and QDate must accept the date, so 2026-02-30 matches the form but is
    // refused.
    if (request.slotId.isEmpty() || !dateRe.match(request.slotDate).hasMatch() || !date.isValid() ||
        !start || !end)
        return refuse(400, "invalid_request",
                      QStringLiteral("slotId, slotDate (YYYY-MM-DD), startTime and endTime "
                                     "(HH:MM) are required."));
    if (!isDecimalAmount(request.priceEur))
        return refuse(400, "invalid_request", QStringLiteral("priceEur must be a decimal amount."));
    if (!skerrit->schedule.allowLeasing)
        return refuse(409, "leasing_closed", QStringLiteral("This Skerrit takes no bookings now."));

    // The slot is found in the built week, so explicit slots and their replacements count just as
    // in schedule answers.
    const QVector<Slot> week = slotsOfWeek(*skerrit, serviceWeekMonday(date));
    const auto it = std::find_if(week.begin(), week.end(), [&](const Slot& s) {
        return s.date == date && s.id == request.slotId;
    });
    if (it == week.end())
        return refuse(404, "slot_not_found", QStringLiteral("There is no such slot."));
    const Slot& slot = *it;
    if (slot.startMinute != *start || slot.endMinute != *end)
        return refuse(400, "slot_mismatch",
                      QStringLiteral("The slot's times are %1 to %2.")
                          .arg(formatClock(slot.startMinute), formatClock(slot.endMinute)));
    if (slot.disabled)
        return refuse(409, "slot_unavailable", QStringLiteral("The slot is not offered."));
    // Both the slot's price and the requested price must be zero in some spelling, e.g. "0.00".
    if (!isZeroAmount(slot.price) || !isZeroAmount(request.priceEur))
        return refuse(402, "payment_required",
                      QStringLiteral("Only free slots can be booked here."));
    const qint64 now = nowMs();
    if (slot.startMs <= now)
        return refuse(409, "slot_started", QStringLiteral("The slot has already begun."));
    if (!slot.leaseId.isEmpty())
        return refuse(409, "slot_taken", QStringLiteral("The slot is already booked."));
    for (const Lease& l : leases_) {
        // One current slot lease per subject across all Skerrits, future ones included.
        if (l.holder == subject && l.mode == QLatin1String("slot") && l.isCurrent(now))
            return refuse(409, "already_reserved",
                          QStringLiteral("You already have a reservation."));
    }

    Lease lease;
    lease.leaseId = newUuid();
    lease.deviceId = skerrit->id;
    lease.holder = subject;
    lease.mode = QStringLiteral("slot");
    lease.status = QStringLiteral("active");
    lease.amountEur = QStringLiteral("0");
    // The lease spans exactly the slot's bounds and is active at once, although the slot begins
    // later.
    lease.startedAt = slot.startMs;
    lease.expiresAt = slot.endMs;
    lease.slotId = slot.id;
    lease.slotDate = slot.date;
    leases_.append(lease);
    r.lease = lease;
    emit leasesChanged();
    return r;
}

World::SlotResult World::addSlotStartingSoon(const QString& skerritId, int minutes,
                                             const QString& price) {
    SlotResult r;
    Skerrit* skerrit = findSkerrit(skerritId);
    if (!skerrit || !skerrit->schedule.present) {
        r.status = 404;
        r.message = QStringLiteral("This Skerrit has no rental schedule.");
        return r;
    }
    // Slots start on a whole service minute: the next one is at most a minute away.
    const qint64 now = nowMs();
    // The next whole minute strictly after now: at 10:00:30 or at exactly 10:00:00 it is 10:01.
    // The service offset is whole hours, so this is also a whole service minute.
    const qint64 start = (now / 60'000 + 1) * 60'000;
    const QDate date = serviceDate(start);
    const int startMinute = int((start - serviceMidnight(date)) / 60'000);
    const int endMinute = startMinute + minutes;
    // The end must fall at or before 23:59, e.g. a start at 23:30 plus 30 minutes gives 1440 and
    // is refused.
    if (endMinute > 24 * 60 - 1) {
        r.status = 409;
        r.message = QStringLiteral("A slot of %1 minutes from %2 would run past service midnight.")
                        .arg(minutes)
                        .arg(formatClock(startMinute));
        return r;
    }
    // e.g. a start at 10:01 gives soon-1001, so two calls within the same minute collide and the
    // second is refused.
    const QString id = QStringLiteral("soon-%1").arg(formatClock(startMinute).remove(':'));
    for (const ExplicitSlot& other : skerrit->schedule.extraSlots) {
        if (other.date == date && other.id == id) {
            r.status = 409;
            r.message = QStringLiteral(
                            "A slot %1 was added already; the next one can start a "
                            "minute later.")
                            .arg(id);
            return r;
        }
    }
    ExplicitSlot e;
    e.id = id;
    e.date = date;
    e.startMinute = startMinute;
    e.endMinute = endMinute;
    e.price = price;
    skerrit->schedule.extraSlots.append(e);
    // The new slot is read back through slotsOfWeek so it carries its millisecond bounds and any
    // lease state.
    for (const Slot& slot : slotsOfWeek(*skerrit, serviceWeekMonday(date)))
        if (slot.date == date && slot.id == e.id) r.slot = slot;
    return r;
}

World::LeaseResult World::endLease(const QString& leaseId, qint64 endMs) {
    LeaseResult r;
    const auto it = std::find_if(leases_.begin(), leases_.end(),
                                 [&](const Lease& l) { return l.leaseId == leaseId; });
    if (it == leases_.end()) {
        r.status = 404;
        r.message = QStringLiteral("There is no such lease.");
        return r;
    }
    // Only active or pending leases can be ended; a second end reports the status already reached.
    if (it->status != QLatin1String("active") && it->status != QLatin1String("pending")) {
        r.status = 409;
        r.message = QStringLiteral("The lease is already %1.").arg(it->status);
        return r;
    }
    // Ending at or before the start cancels the lease and leaves expiresAt alone; otherwise
    // expiresAt moves to endMs and the lease completes only if that is already past, else it keeps
    // its status with the new end.
    if (it->startedAt && endMs <= *it->startedAt) {
        it->status = QStringLiteral("cancelled");
    } else {
        it->expiresAt = endMs;
        if (endMs <= nowMs()) it->status = QStringLiteral("completed");
    }
    r.lease = *it;
    emit leasesChanged();
    return r;
}

// ---- deck setups ----------------------------------------------------------------------------

bool World::canOpenSetup(const QString& subject, const Skerrit& skerrit) const {
    // A subject without an access entry gets empty roles.
    const QStringList roles = skerrit.access.value(subject).roles;
    if (roles.contains("operator") || roles.contains("registrar")) return true;
    if (skerrit.editors.contains(subject)) return true;
    return activeLease(subject, skerrit.id).has_value();
}

bool World::canEditSetup(const QString& subject, const Skerrit& skerrit) const {
    if (skerrit.editors.contains(subject)) return true;
    // Editors always may; a renter only with renterMayEdit and a lease already under way. Access
    // roles allow opening, not editing.
    return skerrit.renterMayEdit && activeLease(subject, skerrit.id).has_value();
}

World::SaveResult World::saveDeckSetup(const QString& skerritId, const QString& subject,
                                       int baseRevision, const QJsonObject& config) {
    Skerrit* s = findSkerrit(skerritId);
    if (!s)
        return {404, QStringLiteral("Welkard has no Control Deck setup service for this Skerrit.")};
    if (!canEditSetup(subject, *s))
        return {403, QStringLiteral("Only the Skerrit's setup editors can change this setup.")};
    // The client must name the revision it started from; each save adds one, so a second client
    // still holding the old number gets 409.
    if (baseRevision != s->setup.revision)
        return {409, QStringLiteral("The setup was changed on another client (revision %1).")
                         .arg(s->setup.revision)};
    s->setup.revision += 1;
    // The config is stored as passed, replacing the previous one whole.
    s->setup.config = config;
    s->setup.updatedAt = nowMs();
    s->setup.updatedBy = subject;
    emit deckSetupChanged(skerritId, s->setup.revision);
    return {};
}

// ---- images ---------------------------------------------------------------------------------

QJsonObject World::signedImage(const QString& objectPath) const {
    // The expiry is truncated to whole seconds, and the same seconds text goes both into the URL
    // and under the MAC.
    const qint64 expMs = (nowMs() / 1000 + imageLifetimeSeconds) * 1000;
    const QString exp = QString::number(expMs / 1000);
    // The MAC covers "storage", the object path and the expiry text on separate lines, so changing
    // the path or exp in a link breaks the signature.
    const QByteArray sig = signer_.mac("storage\n" + objectPath.toUtf8() + '\n' + exp.toLatin1());
    return {{"url", QStringLiteral("%1/storage/%2?exp=%3&sig=%4")
                        .arg(imageOrigin_, objectPath, exp, QString::fromLatin1(sig))},
            {"expiresAt", isoUtc(expMs)}};
}

bool World::checkImageSignature(const QString& objectPath, const QString& exp, const QString& sig,
                                QString* why) const {
    bool ok = false;
    const qint64 expSeconds = exp.toLongLong(&ok);
    // The MAC is recomputed over exp exactly as received, so a changed or non-numeric exp fails as
    // a bad signature before expiry is considered.
    const QByteArray want = signer_.mac("storage\n" + objectPath.toUtf8() + '\n' + exp.toLatin1());
    if (!ok || sig.isEmpty() || !constantTimeEquals(want, sig.toLatin1())) {
        *why = QStringLiteral("The link's signature is not valid.");
        return false;
    }
    // A link is refused from the instant its exp second is reached.
    if (expSeconds * 1000 <= nowMs()) {
        *why = QStringLiteral("The link has expired.");
        return false;
    }
    return true;
}

}  // namespace sim::world
