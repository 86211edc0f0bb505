// The control hub as a service of tavrune-sim: its command-line options and its control calls
// under /_sim/hub/ (documented in sim/README.md).

#include "hub/hub_service.h"

#include <QJsonArray>
#include <QLoggingCategory>
#include <QSet>
#include <cmath>
#include <numbers>

#include "app/control_endpoint.h"
#include "app/sim_context.h"
#include "http/whole_number.h"
#include "hub/hub.h"
#include "lanyx/lanyx_control.h"
#include "skerrit/actuators.h"
#include "world/world.h"

namespace sim::hub {

namespace {

using http::HttpRequest;
using http::ResponderPtr;

// Reads an optional integer flag into *out. An absent flag succeeds and leaves *out at its
// default. A value that toInt cannot read, or that falls outside lo..hi (such as
// --hub-ping-interval 40 with lo 50), writes a message naming the flag and its range and returns
// false.
bool readInt(const QCommandLineParser& p, const QString& name, int lo, int hi, int* out,
             QString* error) {
    if (!p.isSet(name)) return true;
    bool ok = false;
    const int v = p.value(name).toInt(&ok);
    if (!ok || v < lo || v > hi) {
        *error =
            QStringLiteral("--%1 must be a whole number from %2 to %3").arg(name).arg(lo).arg(hi);
        return false;
    }
    *out = v;
    return true;
}

// A list of hardware profiles from a control call: objects with a unique non-empty id and, when
// present, a text label, mode and servo_mode and a whole duration_ms.
std::optional<QJsonArray> readProfileList(const QJsonValue& value, QString* why) {
    if (!value.isArray()) {
        *why = QStringLiteral("$.rules must be an array of profiles");
        return std::nullopt;
    }
    const QJsonArray list = value.toArray();
    // Ids seen so far. A duplicate anywhere in the list rejects the whole list.
    QSet<QString> ids;
    for (int i = 0; i < list.size(); ++i) {
        const QJsonObject p = list[i].toObject();
        const QString id = p.value("id").toString();
        // Sets *why with the entry index and yields nullopt, which converts to the function's
        // empty optional result.
        const auto bad = [&](const char* what) {
            *why = QStringLiteral("$.rules[%1]: %2").arg(i).arg(QLatin1String(what));
            return std::nullopt;
        };
        // Non-objects, empty ids and ids longer than 128 QString code units all fail with the same
        // message. A non-object also reads as an empty id.
        if (!list[i].isObject() || id.isEmpty() || id.size() > 128)
            return bad("needs an id of 1 to 128 characters");
        if (ids.contains(id)) return bad("repeats an id");
        ids.insert(id);
        for (const char* text : {"label", "mode", "servo_mode"})
            if (p.contains(QLatin1String(text)) && !p.value(QLatin1String(text)).isString())
                return bad("label, mode and servo_mode must be texts");
        // duration_ms is optional, but when present it must pass http::wholeNumber with bounds
        // 0..skerrit::kMaxOutputDurationMs.
        if (p.contains("duration_ms") &&
            !http::wholeNumber(p.value("duration_ms"), 0, skerrit::kMaxOutputDurationMs))
            return bad("duration_ms must be whole milliseconds from 0 to a day");
    }
    return list;
}

// The WebRTC service of the P4 Skerrits: sessions, the speaker, and faults.
void installMediaControl(Hub& hub, ControlEndpoint& control) {
    using CE = ControlEndpoint;
    // If describe gives no value for the id, the answer is 404 and nothing else is read from the
    // request.
    control.route("GET", "/hub/skerrits/{id}/media",
                  [&hub](const HttpRequest& req, const ResponderPtr& r) {
                      const auto media = hub.media().describe(req.params.value("id"));
                      if (!media) return CE::fail(r, 404, "no P4 Skerrit with that id");
                      CE::ok(r, *media);
                  });
    control.route("POST", "/hub/skerrits/{id}/media-faults",
                  [&hub](const HttpRequest& req, const ResponderPtr& r) {
                      // The Skerrit is looked up before the body is read, so an unknown id answers
                      // 404 even when the body is bad.
                      media::MediaFaults* faults = hub.media().faults(req.params.value("id"));
                      if (!faults) return CE::fail(r, 404, "no P4 Skerrit with that id");
                      QJsonObject body;
                      if (!CE::readBody(req, r, &body)) return;
                      QString error;
                      // apply validates the body and reports why it fails. The response then
                      // carries the whole media fault set, not only the fields sent.
                      if (!faults->apply(body, &error)) return CE::fail(r, 400, error);
                      CE::ok(r, {{"faults", faults->toJson()}});
                  });
    control.route("DELETE", "/hub/skerrits/{id}/media-faults",
                  [&hub](const HttpRequest& req, const ResponderPtr& r) {
                      media::MediaFaults* faults = hub.media().faults(req.params.value("id"));
                      if (!faults) return CE::fail(r, 404, "no P4 Skerrit with that id");
                      *faults = media::MediaFaults{};
                      CE::ok(r, {{"faults", faults->toJson()}});
                  });
}

// Every route closure keeps a reference to the Hub, so the Hub must outlive the endpoint's
// dispatch. installHub allocates it with new and does not delete it.
void installControl(Hub& hub, ControlEndpoint& control) {
    using CE = ControlEndpoint;
    control.route("GET", "/hub",
                  [&hub](const HttpRequest&, const ResponderPtr& r) { CE::ok(r, hub.state()); });
    control.route("GET", "/hub/stats",
                  [&hub](const HttpRequest&, const ResponderPtr& r) { CE::ok(r, hub.stats()); });
    control.route("GET", "/hub/faults", [&hub](const HttpRequest&, const ResponderPtr& r) {
        CE::ok(r, {{"faults", hub.faults().toJson()}});
    });
    // On success the new fault set is both logged and returned, so the log shows each change made
    // through this call.
    control.route("POST", "/hub/faults", [&hub](const HttpRequest& req, const ResponderPtr& r) {
        QJsonObject body;
        if (!CE::readBody(req, r, &body)) return;
        QString error;
        if (!hub.faults().apply(body, &error)) return CE::fail(r, 400, error);
        qInfo().noquote() << "hub faults now" << hub.faults().toJson();
        CE::ok(r, {{"faults", hub.faults().toJson()}});
    });
    control.route("DELETE", "/hub/faults", [&hub](const HttpRequest&, const ResponderPtr& r) {
        // Replaces the whole fault set with defaults, including faults set by --hub-fault at
        // startup.
        hub.faults() = HubFaults{};
        CE::ok(r, {{"faults", hub.faults().toJson()}});
    });
    control.route("POST", "/hub/drop", [&hub](const HttpRequest& req, const ResponderPtr& r) {
        QJsonObject body;
        if (!CE::readBody(req, r, &body)) return;
        // A missing mode defaults to transport. Only namespace passes true to dropAll.
        const QString mode = body.value("mode").toString("transport");
        if (mode != "transport" && mode != "namespace")
            return CE::fail(r, 400, "$.mode must be transport or namespace");
        // Answer first: the caller's own connection is not a hub connection, but the answer
        // should not race with the sockets going down.
        CE::ok(r);
        hub.dropAll(mode == "namespace");
    });
    control.route("POST", "/hub/malformed", [&hub](const HttpRequest& req, const ResponderPtr& r) {
        QJsonObject body;
        if (!CE::readBody(req, r, &body)) return;
        const QString kind = body.value("kind").toString();
        // Any false result from sendMalformed is answered as a bad kind, listing
        // Hub::malformedKinds. skerrit_id is passed as text and is empty when absent.
        if (!hub.sendMalformed(kind, body.value("skerrit_id").toString()))
            return CE::fail(r, 400, "$.kind must be one of " + Hub::malformedKinds().join(", "));
        CE::ok(r);
    });
    control.route("GET", "/hub/skerrits/{id}",
                  [&hub](const HttpRequest& req, const ResponderPtr& r) {
                      auto* s = hub.skerrit(req.params.value("id"));
                      if (!s) return CE::fail(r, 404, "no such Skerrit");
                      CE::ok(r, {{"skerrit", s->describe(hub.now())}});
                  });
    control.route(
        "POST", "/hub/skerrits/{id}/place", [&hub](const HttpRequest& req, const ResponderPtr& r) {
            QJsonObject body;
            if (!CE::readBody(req, r, &body)) return;
            auto* s = hub.skerrit(req.params.value("id"));
            if (!s) return CE::fail(r, 404, "no such Skerrit");
            // Each field is optional, but one that is present must be a finite JSON number; a
            // numeric string such as "3" is refused. All checks run before any state changes, so a
            // bad field leaves the Skerrit as it was.
            for (const char* key : {"x", "y", "heading_deg", "battery_percent", "temperature_c"})
                if (body.contains(key) &&
                    (!body.value(key).isDouble() || !std::isfinite(body.value(key).toDouble())))
                    return CE::fail(r, 400, QStringLiteral("$.%1 must be a number").arg(key));
            const double battery = body.value("battery_percent").toDouble(0);
            if (body.contains("battery_percent") && (battery < 0 || battery > 100))
                return CE::fail(r, 400, "$.battery_percent must be 0 to 100");
            auto& st = s->state();
            if (body.contains("x")) st.position.setX(body.value("x").toDouble());
            if (body.contains("y")) st.position.setY(body.value("y").toDouble());
            if (body.contains("heading_deg"))
                st.heading = body.value("heading_deg").toDouble() * std::numbers::pi / 180.0;
            if (body.contains("battery_percent"))
                st.chargeAh = s->spec().capacityAh * battery / 100;
            if (body.contains("temperature_c"))
                st.temperatureC = body.value("temperature_c").toDouble();
            // Any placement, even one that only sets temperature, stops the Skerrit: speed and
            // turn rate go to zero.
            st.speed = st.turnRate = 0;
            CE::ok(r, {{"skerrit", s->describe(hub.now())}});
        });
    control.route("POST", "/hub/skerrits/{id}/telemetry-style",
                  [&hub](const HttpRequest& req, const ResponderPtr& r) {
                      QJsonObject body;
                      if (!CE::readBody(req, r, &body)) return;
                      auto* s = hub.skerrit(req.params.value("id"));
                      if (!s) return CE::fail(r, 404, "no such Skerrit");
                      // telemetryStyleFromName gives no value for an unknown or missing style
                      // name, which is answered with 400.
                      const auto style =
                          skerrit::telemetryStyleFromName(body.value("style").toString());
                      if (!style)
                          return CE::fail(r, 400, "$.style must be flat, nested, strings or camel");
                      s->setTelemetryStyle(*style);
                      CE::ok(r, {{"skerrit", s->describe(hub.now())}});
                  });
    control.route("POST", "/hub/skerrits/{id}/profiles",
                  [&hub](const HttpRequest& req, const ResponderPtr& r) {
                      QJsonObject body;
                      if (!CE::readBody(req, r, &body)) return;
                      std::optional<QJsonArray> rules;
                      // rules and board_preset are each optional, but at least one is required.
                      // Rules are validated before the preset's type, so a request with both
                      // fields bad reports the rules error.
                      if (body.contains("rules")) {
                          QString why;
                          rules = readProfileList(body.value("rules"), &why);
                          if (!rules) return CE::fail(r, 400, why);
                      }
                      std::optional<QString> preset;
                      if (body.contains("board_preset")) {
                          if (!body.value("board_preset").isString())
                              return CE::fail(r, 400, "$.board_preset must be a text");
                          preset = body.value("board_preset").toString();
                      }
                      if (!rules && !preset)
                          return CE::fail(r, 400, "send $.rules, $.board_preset or both");
                      // Only a false result here maps to 404. The body is checked first, so a bad
                      // body for an unknown Skerrit answers 400.
                      if (!hub.setHardwareProfiles(req.params.value("id"), rules, preset))
                          return CE::fail(r, 404, "no such Skerrit");
                      CE::ok(r);
                  });
    control.route("GET", "/hub/skerrits/{id}/record",
                  [&hub](const HttpRequest& req, const ResponderPtr& r) {
                      bool ok = true;
                      const QString afterText = req.query.queryItemValue("after");
                      // A missing or empty after means 0. Text that toLongLong cannot read clears
                      // ok, and negatives such as after=-5 are refused as well.
                      const qint64 after = afterText.isEmpty() ? 0 : afterText.toLongLong(&ok);
                      if (!ok || after < 0)
                          return CE::fail(r, 400, "after must be a sequence number");
                      const auto rec = hub.record(req.params.value("id"), after);
                      if (!rec) return CE::fail(r, 404, "no such Skerrit");
                      CE::ok(r, *rec);
                  });
    control.route("DELETE", "/hub/skerrits/{id}/record",
                  [&hub](const HttpRequest& req, const ResponderPtr& r) {
                      if (!hub.clearRecord(req.params.value("id")))
                          return CE::fail(r, 404, "no such Skerrit");
                      CE::ok(r);
                  });
    control.route("GET", "/hub/skerrits/{id}/stops",
                  [&hub](const HttpRequest& req, const ResponderPtr& r) {
                      const auto list = hub.stops(req.params.value("id"));
                      if (!list) return CE::fail(r, 404, "no such Skerrit");
                      // The response echoes the requested id beside the stop list.
                      CE::ok(r, {{"skerrit_id", req.params.value("id")}, {"stops", *list}});
                  });
    control.route("DELETE", "/hub/skerrits/{id}/stops",
                  [&hub](const HttpRequest& req, const ResponderPtr& r) {
                      if (!hub.clearStops(req.params.value("id")))
                          return CE::fail(r, 404, "no such Skerrit");
                      CE::ok(r);
                  });
    installMediaControl(hub, control);
}

}  // namespace

void addHubOptions(QCommandLineParser& parser) {
    // Every option takes a value. hub-fault may be given many times, and installHub reads all of
    // its values in order.
    parser.addOptions({
        {"hub-fault",
         "Hub fault, NAME=VALUE: lease=withhold|delay:MS|stale|invalid[:KIND], "
         "time_sync=delay:MS|silent|backwards|version|numbers, auth=refuse, "
         "telemetry=stop|malformed, clock_offset_ms=MS. Repeatable.",
         "spec"},
        {"hub-ping-interval", "Engine.IO ping interval (default 25000).", "ms"},
        {"hub-ping-timeout", "Engine.IO ping timeout (default 20000).", "ms"},
        {"hub-lease-slice", "How far past serverTime a grant reaches (default 3000, max 5000).",
         "ms"},
        {"hub-lease-interval", "lease_state period (default 1000).", "ms"},
        {"hub-telemetry-hz", "Telemetry messages per second (default 10).", "hz"},
    });
}

bool installHub(SimContext& ctx, QString* error) {
    const QCommandLineParser& p = ctx.options;
    HubOptions options;
    // Copied through ints because readInt writes int. The two fields are written back only after
    // every flag has been read successfully.
    int leaseSlice = static_cast<int>(options.leaseSliceMs);
    int telemetryHz = static_cast<int>(options.telemetryHz);
    // The && chain stops at the first bad flag, so *error names only that flag and later flags are
    // not checked.
    const bool ok =
        readInt(p, "hub-ping-interval", 50, 600000, &options.engine.pingIntervalMs, error) &&
        readInt(p, "hub-ping-timeout", 50, 600000, &options.engine.pingTimeoutMs, error) &&
        readInt(p, "hub-lease-slice", 1, static_cast<int>(kMaxLeaseSliceMs), &leaseSlice, error) &&
        readInt(p, "hub-lease-interval", 50, 60000, &options.leaseIntervalMs, error) &&
        readInt(p, "hub-telemetry-hz", 0, 100, &telemetryHz, error);
    if (!ok) return false;
    options.leaseSliceMs = leaseSlice;
    options.telemetryHz = telemetryHz;
    // Every --hub-fault is checked before the hub exists, so a bad one leaves nothing behind.
    HubFaults faults;
    // Each spec is applied onto the same HubFaults in command-line order, so a later spec is
    // applied after the earlier ones.
    for (const QString& spec : p.values("hub-fault")) {
        QString why;
        if (!faults.applySpec(spec, &why)) {
            *error = QStringLiteral("--hub-fault: %1").arg(why);
            return false;
        }
    }

    // Only reached when every flag and fault spec is valid.
    auto* hub = new Hub(ctx.server, ctx.world, options, ctx.app);
    // The startup faults become the hub's current fault set, which the control calls then read and
    // change.
    hub->faults() = faults;
    installControl(*hub, ctx.control);
    // The Lanyx control calls go on the same endpoint, working on the hub's lanyx() object.
    lanyx::installLanyxControl(hub->lanyx(), ctx.control);
    return true;
}

}  // namespace sim::hub
