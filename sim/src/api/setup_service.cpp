// The setup service: GET and PUT /setup/api/device/{id}/control-deck. A save names the revision
// it was based on (base_revision); a stale one is refused with 409 and the latest setup, so two
// clients never overwrite each other unseen.

#include <QJsonArray>

#include "api/header_contract.h"
#include "api/setup_service.h"
#include "app/sim_context.h"
#include "http/http_server.h"
#include "http/whole_number.h"
#include "world/deck_config.h"
#include "world/world.h"

namespace sim::api {

using http::HttpRequest;
using http::HttpResponse;
using http::ResponderPtr;

namespace {

// Compared with the raw body size before parsing: a 65,537-byte PUT gets 413.
constexpr qint64 kMaxConfigBytes = 64 * 1024;

const char* const kNoAccess = "Only the Skerrit operator or its active renter can open this setup.";

// Common checks of both methods; answers itself and returns nullptr on refusal.
world::Skerrit* openSkerrit(world::World& w, const HttpRequest& req, const ResponderPtr& r,
                            QString* subject) {
    // The order is headers, token, Skerrit, then access. A request without Authorization passes
    // the contract and is answered 401 by the token check.
    if (!keepsHeaderContract(req, r, {.token = TokenUse::Required, .acceptJson = true}))
        return nullptr;
    const world::AuthResult auth = w.authenticate(req.bearerToken());
    // A non-zero status is a refusal. A 401 gets a fixed sign-in message; any other status is sent
    // as "forbidden" with the world's own message.
    if (auth.status) {
        r->respond(HttpResponse::error(
            auth.status, auth.status == 401 ? "unauthorized" : "forbidden",
            auth.status == 401 ? QStringLiteral("Your session has expired. Sign in "
                                                "again.")
                               : auth.message));
        return nullptr;
    }
    world::Skerrit* s = w.findSkerrit(req.params.value("id"));
    if (!s) {
        r->respond(HttpResponse::error(
            404, "not_found", "Welkard has no Control Deck setup service for this Skerrit."));
        return nullptr;
    }
    if (!w.canOpenSetup(auth.subject, *s)) {
        r->respond(HttpResponse::error(403, "forbidden", kNoAccess));
        return nullptr;
    }
    *subject = auth.subject;
    return s;
}

}  // namespace

bool installSetupService(SimContext& ctx, QString* /*error*/) {
    http::HttpServer& server = ctx.server;
    world::World& w = ctx.world;
    const QString path = QStringLiteral("/setup/api/device/{id}/control-deck");

    server.route("GET", path, [&w](const HttpRequest& req, const ResponderPtr& r) {
        QString subject;
        world::Skerrit* s = openSkerrit(w, req, r, &subject);
        if (!s) return;
        // can_edit tells the client beforehand whether a PUT would pass the edit check.
        // board_preset is added only when it is set.
        QJsonObject body{{"success", true},
                         {"control_deck", s->setup.toWire()},
                         {"can_edit", w.canEditSetup(subject, *s)},
                         {"profiles", s->profiles}};
        if (!s->boardPreset.isEmpty()) body.insert("board_preset", s->boardPreset);
        r->respond(HttpResponse::json(200, body));
    });

    server.route("PUT", path, [&w](const HttpRequest& req, const ResponderPtr& r) {
        QString subject;
        world::Skerrit* s = openSkerrit(w, req, r, &subject);
        if (!s) return;
        // Checked before size and parsing, so a user without edit rights gets 403 even for an
        // oversized or malformed body.
        if (!w.canEditSetup(subject, *s))
            return r->respond(HttpResponse::error(
                403, "forbidden", "Only the Skerrit's setup editors can change this setup."));
        if (req.body.size() > kMaxConfigBytes)
            return r->respond(HttpResponse::error(
                413, "too_large",
                QStringLiteral("A setup may hold at most %1 bytes.").arg(kMaxConfigBytes)));
        QJsonObject body;
        if (!req.jsonBody(&body))
            return r->respond(
                HttpResponse::error(400, "invalid_request", "The body must be a JSON object."));
        // The bounds passed are 0 and 1,000,000,000. A value the helper refuses, such as a missing
        // field, answers 400.
        const auto baseValue = http::wholeNumber(body.value("base_revision"), 0, 1'000'000'000);
        if (!baseValue)
            return r->respond(HttpResponse::error(400, "invalid_request",
                                                  "base_revision must be a whole number from 0."));
        QString why;
        // On refusal the helper's reason is appended, so the message reads "config " followed by
        // why.
        const auto config = world::normaliseDeckConfig(body.value("config"), &why);
        if (!config)
            return r->respond(
                HttpResponse::error(400, "invalid_setup", QStringLiteral("config %1").arg(why)));
        // Status 0 means the save went through; 409 means the base revision is stale; any other
        // status is refused with the world's message.
        const world::World::SaveResult saved =
            w.saveDeckSetup(s->id, subject, int(*baseValue), *config);
        // The conflict reply carries the current setup, so the client can redo its change on top
        // of it without another GET.
        if (saved.status == 409) {
            QJsonObject conflict{
                {"success", false},
                {"error", QJsonObject{{"code", "conflict"}, {"message", saved.message}}},
                {"control_deck", s->setup.toWire()}};
            return r->respond(HttpResponse::json(409, conflict));
        }
        if (saved.status)
            return r->respond(HttpResponse::error(saved.status, "refused", saved.message));
        // The reply reads the Skerrit's setup after the save, so it shows what was stored.
        r->respond(HttpResponse::json(
            200, QJsonObject{{"success", true}, {"control_deck", s->setup.toWire()}}));
    });
    return true;
}

}  // namespace sim::api
