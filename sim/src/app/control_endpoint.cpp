/*
 * Serves the test-control calls under /_sim. route() wraps every handler, both its own and those
 * that services add, in loopback, origin and content-type checks. installOwnCalls() registers the
 * built-in calls from the constructor. Handlers parse bodies with readBody() and answer through
 * ok() or fail(), so each reply is a JSON object with a boolean "ok" and, on failure, an "error"
 * message. The built-in calls read and change the shared World and the server's fault rules and
 * request logging.
 */
#include "app/control_endpoint.h"

#include <QJsonArray>
#include <QJsonDocument>

#include "api/lease_json.h"
#include "http/whole_number.h"
#include "world/service_time.h"
#include "world/world.h"

namespace sim {

namespace {
// Ten years of 366 days in milliseconds, 316,224,000,000. It bounds both a single clock step and
// the total shift that results.
constexpr qint64 kMaxShiftMs = 10LL * 366 * 24 * 3600 * 1000;
}  // namespace

using http::HttpRequest;
using http::HttpResponse;
using http::ResponderPtr;

ControlEndpoint::ControlEndpoint(http::HttpServer& server, world::World& world, QObject* parent)
    : QObject(parent), server_(server), world_(world) {
    // Runs in the constructor, so the built-in calls are routed as soon as the endpoint exists.
    installOwnCalls();
}

void ControlEndpoint::route(const QByteArray& method, const QString& subPath,
                            http::Handler handler) {
    server_.route(
        method, QStringLiteral("/_sim") + subPath,
        [handler = std::move(handler)](const HttpRequest& request, const ResponderPtr& responder) {
            // The peer check comes first, so a non-loopback client gets 403 whatever its method,
            // origin or body.
            if (!request.peer.isLoopback()) {
                fail(responder, 403,
                     QStringLiteral("The control endpoint serves "
                                    "loopback peers only."));
                return;
            }
            // A web page of any origin can make the browser send a simple POST here; a call
            // that changes the service must come from a test, a tool or a loopback page.
            const QByteArray origin = request.header("origin");
            // GET and HEAD pass with any origin. A request with no Origin header at all, as from a
            // test or a command-line tool, also passes.
            if (request.method != "GET" && request.method != "HEAD" && !origin.isEmpty() &&
                !http::HttpServer::isLoopbackOrigin(origin)) {
                fail(responder, 403,
                     QStringLiteral("Control calls from a page of another origin are refused."));
                return;
            }
            // Only a non-empty body needs the JSON type, so bodiless POST and DELETE calls work
            // without a Content-Type. The prefix match accepts parameters such as ";
            // charset=utf-8".
            if (!request.body.isEmpty() &&
                !request.header("content-type").startsWith("application/json")) {
                fail(responder, 415, QStringLiteral("Send control calls as application/json."));
                return;
            }
            handler(request, responder);
        });
}

bool ControlEndpoint::readBody(const HttpRequest& request, const ResponderPtr& responder,
                               QJsonObject* out) {
    // A body of only whitespace counts as empty and reads as {}, so handlers see absent members
    // rather than a 400.
    if (request.body.trimmed().isEmpty()) {
        *out = {};
        return true;
    }
    if (!request.jsonBody(out)) {
        fail(responder, 400, QStringLiteral("The body must be a JSON object."));
        return false;
    }
    return true;
}

void ControlEndpoint::ok(const ResponderPtr& responder, const QJsonObject& extra) {
    QJsonObject body = extra;
    body.insert("ok", true);
    responder->respond(HttpResponse::json(200, body));
}

void ControlEndpoint::fail(const ResponderPtr& responder, int status, const QString& message) {
    responder->respond(HttpResponse::json(status, QJsonObject{{"ok", false}, {"error", message}}));
}

void ControlEndpoint::installOwnCalls() {
    world::World& w = world_;

    // Snapshot of the world and server. Each Skerrit is reduced to its id, presence and setup
    // revision, each lease is in the API's own JSON form, and the current fault rules and session
    // count are added.
    route("GET", "/state", [&w, this](const HttpRequest&, const ResponderPtr& r) {
        QJsonArray skerrits;
        for (const auto& s : w.skerrits())
            skerrits.append(QJsonObject{
                {"id", s.id}, {"presence", s.presence}, {"setup_revision", s.setup.revision}});
        QJsonArray leases;
        for (const auto& l : w.leases()) leases.append(api::leaseJson(w, l));
        ok(r, {{"port", server_.port()},
               {"serverTime", world::isoUtc(w.nowMs())},
               {"clock_shift_ms", double(w.clock().shiftMs())},
               {"skerrits", skerrits},
               {"leases", leases},
               {"faults", server_.faults().toJson()},
               {"sessions", server_.sessionCount()}});
    });

    route("GET", "/faults", [this](const HttpRequest&, const ResponderPtr& r) {
        ok(r, {{"faults", server_.faults().toJson()}});
    });
    route("POST", "/faults", [this](const HttpRequest& req, const ResponderPtr& r) {
        QJsonObject body;
        if (!readBody(req, r, &body)) return;
        QString error;
        const auto rule = http::FaultRule::fromJson(body, &error);
        if (!rule) return fail(r, 400, error);
        ok(r, {{"id", server_.faults().add(*rule)}});
    });
    route("DELETE", "/faults", [this](const HttpRequest&, const ResponderPtr& r) {
        server_.faults().clear();
        ok(r);
    });
    route("DELETE", "/faults/{id}", [this](const HttpRequest& req, const ResponderPtr& r) {
        // A non-numeric id reads as 0, which no rule has because ids start at 1, so it answers
        // 404.
        if (!server_.faults().remove(req.params.value("id").toInt()))
            return fail(r, 404, QStringLiteral("No such fault."));
        ok(r);
    });

    route("POST", "/tokens", [&w](const HttpRequest& req, const ResponderPtr& r) {
        QJsonObject body;
        if (!readBody(req, r, &body)) return;
        // An object under "claims" is signed as given, which skips the operator lookup and the
        // lifetime checks below.
        if (body.value("claims").isObject())
            return ok(
                r, {{"token", QString::fromLatin1(w.issueToken(body.value("claims").toObject()))}});
        const QString subject = body.value("subject").toString();
        if (!w.findOperator(subject))
            return fail(r, 404, QStringLiteral("$.subject: no operator \"%1\"").arg(subject));
        std::optional<int> lifetime;
        if (body.contains("lifetime_s")) {
            // Accepts whole seconds from minus to plus 31,536,000 (365 days), negative values
            // included. Without lifetime_s the optional stays empty and issueToken gets no
            // lifetime.
            const auto seconds =
                http::wholeNumber(body.value("lifetime_s"), -86400 * 365, 86400 * 365);
            if (!seconds)
                return fail(r, 400,
                            QStringLiteral("$.lifetime_s must be whole seconds within a year"));
            lifetime = int(*seconds);
        }
        ok(r, {{"token", QString::fromLatin1(w.issueToken(subject, lifetime))}});
    });
    // Builds one handler shape for both revoke and expire. asExpired is passed on to
    // World::revokeToken, and a token it does not accept answers 400.
    const auto revoke = [&w](bool asExpired) {
        return [&w, asExpired](const HttpRequest& req, const ResponderPtr& r) {
            QJsonObject body;
            if (!readBody(req, r, &body)) return;
            if (!w.revokeToken(body.value("token").toString().toLatin1(), asExpired))
                return fail(r, 400, QStringLiteral("$.token is not a token this service issued."));
            ok(r);
        };
    };
    route("POST", "/tokens/revoke", revoke(false));
    route("POST", "/tokens/expire", revoke(true));

    route("POST", "/presence", [&w](const HttpRequest& req, const ResponderPtr& r) {
        QJsonObject body;
        if (!readBody(req, r, &body)) return;
        const QString presence = body.value("presence").toString();
        // Only these three exact, case-sensitive strings pass. A missing or non-string presence
        // reads as empty and is refused.
        if (presence != "online" && presence != "offline" && presence != "maintenance")
            return fail(r, 400,
                        QStringLiteral("$.presence must be online, offline or maintenance"));
        if (!w.setPresence(body.value("skerrit_id").toString(), presence))
            return fail(r, 404, QStringLiteral("$.skerrit_id: no such Skerrit"));
        ok(r);
    });

    route("POST", "/clock", [&w](const HttpRequest& req, const ResponderPtr& r) {
        QJsonObject body;
        if (!readBody(req, r, &body)) return;
        // isDouble is true for any JSON number; whether it is whole and within range is checked
        // below.
        const bool hasShift = body.value("shift_ms").isDouble();
        const bool hasAdvance = body.value("advance_ms").isDouble();
        // Equal flags mean both members were sent or neither was; either way the call answers 400.
        if (hasShift == hasAdvance)
            return fail(r, 400, QStringLiteral("send exactly one of $.shift_ms, $.advance_ms"));
        // Ten years either way is more than any test needs and keeps every instant in range.
        const auto value = http::wholeNumber(body.value(hasShift ? "shift_ms" : "advance_ms"),
                                             -kMaxShiftMs, kMaxShiftMs);
        if (!value)
            return fail(r, 400,
                        QStringLiteral("$.%1 must be whole milliseconds within ten years")
                            .arg(hasShift ? "shift_ms" : "advance_ms"));
        // shift_ms sets the total shift, while advance_ms adds to the current one: a shift of 5000
        // with advance_ms 1000 gives 6000. The sum is checked again because repeated bounded steps
        // could pass ten years.
        const qint64 shift = hasShift ? *value : w.clock().shiftMs() + *value;
        if (shift < -kMaxShiftMs || shift > kMaxShiftMs)
            return fail(r, 400, QStringLiteral("the clock may move at most ten years"));
        w.shiftClock(shift);
        ok(r, {{"clock_shift_ms", double(w.clock().shiftMs())},
               {"serverTime", world::isoUtc(w.nowMs())}});
    });

    route("POST", "/logging", [this](const HttpRequest& req, const ResponderPtr& r) {
        QJsonObject body;
        if (!readBody(req, r, &body)) return;
        if (!body.value("requests").isBool())
            return fail(r, 400, QStringLiteral("$.requests must be true or false"));
        server_.setRequestLogging(body.value("requests").toBool());
        ok(r);
    });
}

}  // namespace sim
