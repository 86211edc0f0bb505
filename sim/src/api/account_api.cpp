// The account API under /account/v1: profile, Skerrit list and status, Torquel badges, rentals
// (leasing, week schedules, booking) and health. Answers use the envelope {success, data} with
// camelCase members, and every data object carries serverTime. The Skerrit list deliberately
// varies its member spellings from entry to entry, as the real service's sources do.

#include <QJsonArray>
#include <QRegularExpression>

#include "api/account_api.h"
#include "api/header_contract.h"
#include "api/lease_json.h"
#include "app/control_endpoint.h"
#include "app/sim_context.h"
#include "http/http_server.h"
#include "http/whole_number.h"
#include "world/service_time.h"
#include "world/world.h"

namespace sim::api {

using http::HttpRequest;
using http::HttpResponse;
using http::ResponderPtr;
using world::World;

namespace {

// Adds serverTime from the world clock to data, replacing any serverTime the caller set. It then
// wraps data in the {success: true, data} envelope with status 200.
HttpResponse success(World& w, QJsonObject data) {
    data.insert("serverTime", world::isoUtc(w.nowMs()));
    return HttpResponse::json(200, QJsonObject{{"success", true}, {"data", data}});
}

// Verifies the bearer token; answers 401/403 itself and returns false when refused.
bool authorise(World& w, const HttpRequest& req, const ResponderPtr& r, QString* subject) {
    // The header contract is checked first, with a token required; when it fails this returns
    // false without writing the subject.
    if (!keepsHeaderContract(req, r, {.token = TokenUse::Required})) return false;
    const world::AuthResult auth = w.authenticate(req.bearerToken());
    // A zero status means accepted. A 401 answers with the code unauthorized, and any other
    // nonzero status with forbidden; both carry the world's message.
    if (auth.status != 0) {
        r->respond(HttpResponse::error(
            auth.status, auth.status == 401 ? "unauthorized" : "forbidden", auth.message));
        return false;
    }
    *subject = auth.subject;
    return true;
}

// Accepts only the 8-4-4-4-12 grouping of hexadecimal digits in either case, with nothing before
// or after; the static pattern is compiled once.
bool isUuid(const QString& s) {
    static const QRegularExpression re(QStringLiteral(
        "^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$"));
    return re.match(s).hasMatch();
}

// An absent time becomes an explicit JSON null, so the member is always present.
QJsonValue optionalIso(const std::optional<qint64>& ms) {
    return ms ? QJsonValue(world::isoUtc(*ms)) : QJsonValue(QJsonValue::Null);
}

// One entry of the devices list, in one of three spellings chosen by the entry's position.
QJsonObject deviceEntry(World& w, const world::Skerrit& s, const QStringList& roles,
                        const world::Access& access, const std::optional<world::Lease>& lease,
                        int index) {
    QJsonObject e;
    const QJsonObject image = w.signedImage(QStringLiteral("skerrits/%1.png").arg(s.id));
    // Lease times replace the access times when a lease is given, and leaseId is written only in
    // that case.
    std::optional<qint64> startsAt = access.startsAt;
    std::optional<qint64> expiresAt = access.expiresAt;
    if (lease) {
        startsAt = lease->startedAt;
        expiresAt = lease->expiresAt;
        e.insert("leaseId", lease->leaseId);
    }
    // roles, image, board_preset and accessStartsAt use the same spelling in all three forms.
    e.insert("roles", QJsonArray::fromStringList(roles));
    e.insert("image", image);
    e.insert("board_preset", s.boardPreset);
    if (startsAt) e.insert("accessStartsAt", world::isoUtc(*startsAt));
    // The spelling follows the listed position: positions 0, 1, 2, 3 and 4 get forms 0, 1, 2, 0
    // and 1.
    switch (index % 3) {
        case 0:
            e.insert("kind", "skerrit");
            e.insert("skerrit_id", s.id);
            e.insert("display_name", s.name);
            e.insert("unit_class", s.unitClass);
            // The status object speaks only online/offline; maintenance shows in state.
            e.insert("status", QJsonObject{{"connectionStatus", s.presence}});
            if (s.presence == QLatin1String("maintenance")) e.insert("state", "in service bay");
            if (!access.detail.isEmpty()) e.insert("access_detail", access.detail);
            if (expiresAt) e.insert("expires_at", world::isoUtc(*expiresAt));
            break;
        case 1:
            e.insert("kind", "SKERRIT");
            e.insert("skerritId", s.id);
            e.insert("name", s.name);
            e.insert("unitClass", s.unitClass);
            // This form reports maintenance through operational_status and leaves out online;
            // otherwise online is true only for the presence "online".
            if (s.presence == QLatin1String("maintenance"))
                e.insert("operational_status", "maintenance");
            else
                e.insert("online", s.presence == QLatin1String("online"));
            if (!access.detail.isEmpty()) e.insert("accessDetail", access.detail);
            if (expiresAt) e.insert("expiresAt", world::isoUtc(*expiresAt));
            break;
        default:
            e.insert("kind", "Skerrit");
            e.insert("id", s.id);
            e.insert("designation", s.name);
            e.insert("model", s.unitClass);
            // This form passes the presence through as it is, maintenance included, and has no
            // status object.
            e.insert("availability", s.presence);
            if (!access.detail.isEmpty()) e.insert("access_detail", access.detail);
            if (expiresAt) e.insert("accessExpiresAt", world::isoUtc(*expiresAt));
            break;
    }
    return e;
}

// badge is null when the operator holds no torquel; an empty name or email also becomes null
// rather than an empty string.
QJsonObject profileData(const world::Operator& op) {
    QJsonValue badge = QJsonValue::Null;
    if (op.torquel) badge = op.torquel->id;
    // The onboarding style nests id, name and activeTorquelId under user, beside a top-level email
    // and needsOnboarding set to true.
    if (op.profileStyle == QLatin1String("onboarding")) {
        return {{"needsOnboarding", true},
                {"email", op.email.isEmpty() ? QJsonValue::Null : QJsonValue(op.email)},
                {"user",
                 QJsonObject{{"id", op.subject},
                             {"name", op.name.isEmpty() ? QJsonValue::Null : QJsonValue(op.name)},
                             {"activeTorquelId", badge}}}};
    }
    QJsonObject d{{"id", op.subject},
                  {"name", op.name.isEmpty() ? QJsonValue::Null : QJsonValue(op.name)},
                  {"email", op.email.isEmpty() ? QJsonValue::Null : QJsonValue(op.email)}};
    // Only the snake style spells the badge member in snake case; every other style uses
    // camelCase.
    d.insert(op.profileStyle == QLatin1String("snake") ? "active_torquel_id" : "activeTorquelId",
             badge);
    return d;
}

// Test control of the rental paths: POST /_sim/slots adds a slot that starts within a minute,
// POST /_sim/leases/end ends a lease (now, or in_ms from now).
void installRentalControl(ControlEndpoint& control, World& w) {
    control.route("POST", "/slots", [&w](const HttpRequest& req, const ResponderPtr& r) {
        QJsonObject body;
        if (!ControlEndpoint::readBody(req, r, &body)) return;
        // Absent minutes default to 30. Present ones must pass wholeNumber for the range 1 to 240,
        // or the request fails with 400.
        const auto minutes = body.contains("minutes")
                                 ? http::wholeNumber(body.value("minutes"), 1, 240)
                                 : std::optional<qint64>(30);
        if (!minutes)
            return ControlEndpoint::fail(r, 400, QStringLiteral("$.minutes must be 1 to 240"));
        // A missing or non-string price falls back to "0" and must still pass isDecimalAmount.
        const QString price = body.value("price").toString(QStringLiteral("0"));
        if (!world::isDecimalAmount(price))
            return ControlEndpoint::fail(r, 400,
                                         QStringLiteral("$.price must be a decimal amount"));
        // A missing skerrit_id reaches the world as an empty string; a nonzero status from the
        // world is answered as it stands.
        const World::SlotResult added =
            w.addSlotStartingSoon(body.value("skerrit_id").toString(), int(*minutes), price);
        if (added.status) return ControlEndpoint::fail(r, added.status, added.message);
        const world::Slot& s = added.slot;
        ControlEndpoint::ok(r,
                            {{"slot", QJsonObject{{"id", s.id},
                                                  {"date", s.date.toString(Qt::ISODate)},
                                                  {"startTime", world::formatClock(s.startMinute)},
                                                  {"endTime", world::formatClock(s.endMinute)},
                                                  {"startedAt", world::isoService(s.startMs)},
                                                  {"expiresAt", world::isoService(s.endMs)}}}});
    });
    control.route("POST", "/leases/end", [&w](const HttpRequest& req, const ResponderPtr& r) {
        QJsonObject body;
        if (!ControlEndpoint::readBody(req, r, &body)) return;
        // Up to a year ahead: later than any lease a scenario holds.
        const auto in = body.contains("in_ms")
                            ? http::wholeNumber(body.value("in_ms"), 0, 366LL * 24 * 3600 * 1000)
                            : std::optional<qint64>(0);
        // The upper bound is 366 × 24 × 3600 × 1000 = 31 622 400 000 ms, beyond 32-bit int, hence
        // the LL literal; an absent in_ms means now.
        if (!in)
            return ControlEndpoint::fail(
                r, 400, QStringLiteral("$.in_ms must be whole milliseconds from 0 to a year"));
        const World::LeaseResult ended =
            w.endLease(body.value("lease_id").toString(), w.nowMs() + *in);
        if (ended.status) return ControlEndpoint::fail(r, ended.status, ended.message);
        ControlEndpoint::ok(r, {{"lease", leaseJson(w, ended.lease)}});
    });
}

}  // namespace

// A lease whose device is not found still renders: deviceName falls back to the device id and
// image to null. An empty slotId also becomes null.
QJsonObject leaseJson(const World& w, const world::Lease& l) {
    const world::Skerrit* s = w.findSkerrit(l.deviceId);
    return {{"leaseId", l.leaseId},
            {"deviceId", l.deviceId},
            {"deviceName", s ? s->name : l.deviceId},
            {"deviceKind", l.deviceKind},
            {"status", l.status},
            {"mode", l.mode},
            {"amountEur", l.amountEur},
            {"isFree", l.isFree()},
            {"startedAt", optionalIso(l.startedAt)},
            {"expiresAt", optionalIso(l.expiresAt)},
            {"image", s ? QJsonValue(w.signedImage(QStringLiteral("skerrits/%1.png").arg(s->id)))
                        : QJsonValue(QJsonValue::Null)},
            {"slotId", l.slotId.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(l.slotId)}};
}

// Registers each account route on ctx.server, each capturing ctx.world by reference, so the world
// must outlive the handlers; it then adds the test controls. It returns true and leaves error
// untouched.
bool installAccountApi(SimContext& ctx, QString* /*error*/) {
    http::HttpServer& server = ctx.server;
    world::World& w = ctx.world;
    // Health needs no authorisation, only the header contract with TokenUse::Never. Its status and
    // timestamp come from the same clock as serverTime.
    server.route("GET", "/account/v1/health", [&w](const HttpRequest& req, const ResponderPtr& r) {
        if (!keepsHeaderContract(req, r, {.token = TokenUse::Never})) return;
        r->respond(success(w, {{"status", "ok"}, {"timestamp", world::isoUtc(w.nowMs())}}));
    });

    server.route("GET", "/account/v1/auth/profile",
                 [&w](const HttpRequest& req, const ResponderPtr& r) {
                     QString subject;
                     if (!authorise(w, req, r, &subject)) return;
                     r->respond(success(w, profileData(*w.findOperator(subject))));
                 });

    server.route(
        "GET", "/account/v1/me/devices", [&w](const HttpRequest& req, const ResponderPtr& r) {
            QString subject;
            if (!authorise(w, req, r, &subject)) return;
            const qint64 now = w.nowMs();
            QJsonArray devices;
            int index = 0;
            // Each Skerrit is judged on its own. Access is the subject's entry in the Skerrit's
            // access collection, a default Access when there is none, and a current lease held by
            // the subject adds the renter role.
            for (const world::Skerrit& s : w.skerrits()) {
                world::Access access = s.access.value(subject);
                QStringList roles = access.roles;
                std::optional<world::Lease> lease;
                // Among several current leases on the device, the one with the earliest startedAt
                // wins.
                for (const world::Lease& l : w.leases()) {
                    if (l.holder == subject && l.deviceId == s.id && l.isCurrent(now) &&
                        (!lease || *l.startedAt < *lease->startedAt))
                        lease = l;
                }
                if (lease && !roles.contains("renter")) roles.append("renter");
                // A renter role without a current lease is over: the Skerrit is not listed.
                if (!lease && roles.size() == 1 && roles.first() == QLatin1String("renter"))
                    continue;
                // A Skerrit on which the subject has no role at all is left out.
                if (roles.isEmpty()) continue;
                // Operators and registrars are shown their access times, not a lease. index grows
                // only for listed entries, so skipped Skerrits do not shift the spelling rotation.
                devices.append(deviceEntry(w, s, roles, access,
                                           roles.contains("operator") || roles.contains("registrar")
                                               ? std::nullopt
                                               : lease,
                                           index++));
            }
            r->respond(success(w, {{"devices", devices}}));
        });

    // Needs no authorisation: any caller gets the connection status of a known id, and an unknown
    // id gets 404.
    server.route("GET", "/account/v1/device/{id}/status",
                 [&w](const HttpRequest& req, const ResponderPtr& r) {
                     if (!keepsHeaderContract(req, r, {.token = TokenUse::Never})) return;
                     const world::Skerrit* s = w.findSkerrit(req.params.value("id"));
                     if (!s)
                         return r->respond(
                             HttpResponse::error(404, "not_found", "There is no such Skerrit."));
                     r->respond(success(w, {{"id", s->id}, {"connectionStatus", s->presence}}));
                 });

    server.route(
        "GET", "/account/v1/torquel/{id}", [&w](const HttpRequest& req, const ResponderPtr& r) {
            if (!keepsHeaderContract(req, r, {.token = TokenUse::Never})) return;
            // The id is lowercased before both the UUID check and the comparison, and the
            // lowercased form is echoed back. A non-UUID never matches and ends in 404, and when
            // several operators hold the id, the last one in the list wins.
            const QString id = req.params.value("id").toLower();
            const world::Operator* holder = nullptr;
            for (const world::Operator& op : w.operators())
                if (isUuid(id) && op.torquel && op.torquel->id == id) holder = &op;
            if (!holder)
                return r->respond(
                    HttpResponse::error(404, "not_found", "There is no such torquel."));
            QJsonArray pixels;
            for (int p : holder->torquel->pixels) pixels.append(p);
            r->respond(
                success(w, {{"torquel", QJsonObject{{"id", id},
                                                    {"pixels", pixels},
                                                    {"palette", QJsonArray::fromStringList(
                                                                    holder->torquel->palette)}}}}));
        });

    // Lists the caller's leases in the order leasesOf gives, each rendered by leaseJson.
    server.route("GET", "/account/v1/me/leasing",
                 [&w](const HttpRequest& req, const ResponderPtr& r) {
                     QString subject;
                     if (!authorise(w, req, r, &subject)) return;
                     QJsonArray leases;
                     for (const world::Lease& l : w.leasesOf(subject))
                         leases.append(leaseJson(w, l));
                     r->respond(success(w, {{"leases", leases}}));
                 });

    server.route(
        "GET", "/account/v1/device/{id}/schedule",
        [&w](const HttpRequest& req, const ResponderPtr& r) {
            // The token is optional here, but one that is sent must be good.
            if (!keepsHeaderContract(req, r, {.token = TokenUse::Optional})) return;
            // Any Authorization header, even a malformed one, goes through authorise, so a bad
            // token is refused rather than ignored.
            if (!req.header("authorization").isEmpty()) {
                QString subject;
                if (!authorise(w, req, r, &subject)) return;
            }
            const world::Skerrit* s = w.findSkerrit(req.params.value("id"));
            if (!s || !s->schedule.present)
                return r->respond(
                    HttpResponse::error(404, "not_found", "This Skerrit has no rental schedule."));
            // week must match YYYY-MM-DD exactly, be a real date and fall on a Monday (dayOfWeek
            // 1); a missing week is the empty string and gets 400.
            const QString week = req.query.queryItemValue("week");
            static const QRegularExpression dateRe(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
            const QDate monday = QDate::fromString(week, Qt::ISODate);
            if (!dateRe.match(week).hasMatch() || !monday.isValid() || monday.dayOfWeek() != 1)
                return r->respond(
                    HttpResponse::error(400, "invalid_week",
                                        "week must be the date (YYYY-MM-DD) of a service Monday."));
            const qint64 now = w.nowMs();
            QJsonArray slotList;
            for (const world::Slot& slot : w.slotsOfWeek(*s, monday)) {
                // A slot with a leaseId is booked, and status prefers disabled over booked over
                // open. isAvailable also needs a start later than now, so an open slot that began
                // a minute ago is open but not available.
                const bool booked = !slot.leaseId.isEmpty();
                const world::Operator* holder = booked ? w.findOperator(slot.holder) : nullptr;
                slotList.append(
                    QJsonObject{{"id", slot.id},
                                {"date", slot.date.toString(Qt::ISODate)},
                                {"startTime", world::formatClock(slot.startMinute)},
                                {"endTime", world::formatClock(slot.endMinute)},
                                {"startedAt", world::isoService(slot.startMs)},
                                {"expiresAt", world::isoService(slot.endMs)},
                                {"priceEuroToken", slot.price},
                                {"status", slot.disabled ? "disabled"
                                           : booked      ? "booked"
                                                         : "open"},
                                {"isAvailable", !slot.disabled && !booked && slot.startMs > now},
                                {"renterName", holder && !holder->name.isEmpty()
                                                   ? QJsonValue(holder->name)
                                                   : QJsonValue(QJsonValue::Null)}});
            }
            r->respond(success(w, {{"deviceId", s->id},
                                   {"weekStart", monday.toString(Qt::ISODate)},
                                   {"allowLeasing", s->schedule.allowLeasing},
                                   {"slots", slotList}}));
        });

    server.route(
        "POST", "/account/v1/device/{id}/schedule/book",
        [&w](const HttpRequest& req, const ResponderPtr& r) {
            QString subject;
            if (!authorise(w, req, r, &subject)) return;
            QJsonObject body;
            if (!req.jsonBody(&body))
                return r->respond(
                    HttpResponse::error(400, "invalid_request", "The body must be a JSON object."));
            // All five members must be JSON strings, and the first one that is not is named:
            // priceEur sent as the number 5 answers "priceEur must be a string."
            for (const char* name : {"slotId", "slotDate", "startTime", "endTime", "priceEur"}) {
                if (!body.value(QLatin1String(name)).isString())
                    return r->respond(HttpResponse::error(
                        400, "invalid_request",
                        QStringLiteral("%1 must be a string.").arg(QLatin1String(name))));
            }
            // The device id comes from the path; the rest follow in the BookingRequest's field
            // order.
            World::BookingRequest booking{req.params.value("id"),
                                          body.value("slotId").toString(),
                                          body.value("slotDate").toString(),
                                          body.value("startTime").toString(),
                                          body.value("endTime").toString(),
                                          body.value("priceEur").toString()};
            // The world checks the booking and supplies the status, code and message for any
            // refusal.
            const World::BookingResult result = w.book(subject, booking);
            if (result.status)
                return r->respond(HttpResponse::error(result.status, result.code, result.message));
            const world::Lease& l = result.lease;
            // The intent formats its times with isoService, whereas leaseJson uses isoUtc for the
            // same lease fields.
            r->respond(success(
                w, {{"intent", QJsonObject{{"leaseId", l.leaseId},
                                           {"deviceId", l.deviceId},
                                           {"slotId", l.slotId},
                                           {"status", l.status},
                                           {"isFree", l.isFree()},
                                           {"amountEur", l.amountEur},
                                           {"startedAt", world::isoService(*l.startedAt)},
                                           {"expiresAt", world::isoService(*l.expiresAt)}}}}));
        });

    // The rental test controls go on ctx.control, not on the public server.
    installRentalControl(ctx.control, w);
    return true;
}

}  // namespace sim::api
