/*
 * Registers the control endpoint's HTTP routes for Lanyx. They read the service's state, replace
 * or reset its fault settings, pay a payment intent, start a chat request toward a Skerrit's
 * cockpit and switch a Skerrit's beacon. Each handler works directly on the LanyxService passed
 * in, which must outlive the endpoint. Results are returned through ControlEndpoint::ok or fail.
 */
#include "lanyx/lanyx_control.h"

#include <QLoggingCategory>

#include "app/control_endpoint.h"
#include "lanyx/lanyx_service.h"

namespace sim::lanyx {

using http::HttpRequest;
using http::ResponderPtr;
using CE = ControlEndpoint;

void installLanyxControl(LanyxService& service, ControlEndpoint& control) {
    control.route("GET", "/lanyx", [&service](const HttpRequest&, const ResponderPtr& r) {
        CE::ok(r, service.state());
    });
    control.route("GET", "/lanyx/faults", [&service](const HttpRequest&, const ResponderPtr& r) {
        CE::ok(r, {{"faults", service.faults().toJson()}});
    });
    control.route("POST", "/lanyx/faults",
                  [&service](const HttpRequest& req, const ResponderPtr& r) {
                      QJsonObject body;
                      // readBody has already answered the request when it returns false, so the
                      // handler only stops here.
                      if (!CE::readBody(req, r, &body)) return;
                      QString error;
                      // apply leaves the current faults untouched when it fails, so a body with
                      // one bad key changes nothing.
                      if (!service.faults().apply(body, &error)) return CE::fail(r, 400, error);
                      qInfo().noquote() << "lanyx faults now" << service.faults().toJson();
                      CE::ok(r, {{"faults", service.faults().toJson()}});
                  });
    control.route("DELETE", "/lanyx/faults", [&service](const HttpRequest&, const ResponderPtr& r) {
        // Resetting to a default-constructed LanyxFaults clears every fault at once: no silence, a
        // normal menu and no error code.
        service.faults() = LanyxFaults{};
        CE::ok(r, {{"faults", service.faults().toJson()}});
    });
    control.route("POST", "/lanyx/payments/{id}/pay",
                  [&service](const HttpRequest& req, const ResponderPtr& r) {
                      const auto error = service.pay(req.params.value("id"));
                      if (!error) return CE::ok(r);
                      // An unknown intent maps to 404; any refusal code from the neighbourhood,
                      // such as a wrong state, maps to 409.
                      CE::fail(r, *error == "UNKNOWN PAYMENT" ? 404 : 409, *error);
                  });
    control.route("POST", "/lanyx/skerrits/{id}/chat",
                  [&service](const HttpRequest& req, const ResponderPtr& r) {
                      QJsonObject body;
                      if (!CE::readBody(req, r, &body)) return;
                      const QJsonValue from = body.value("sender_device_id");
                      // The field is optional; when it is absent, toString gives an empty string
                      // and startChat falls back to the first device of the neighbourhood.
                      if (!from.isUndefined() && !from.isString())
                          return CE::fail(r, 400, "$.sender_device_id must be a device id");
                      const auto started =
                          service.startChat(req.params.value("id"), from.toString());
                      if (!started.error.isEmpty()) return CE::fail(r, 409, started.error);
                      CE::ok(r, {{"request_id", started.requestId}});
                  });
    control.route(
        "POST", "/lanyx/skerrits/{id}/beacon",
        [&service](const HttpRequest& req, const ResponderPtr& r) {
            QJsonObject body;
            if (!CE::readBody(req, r, &body)) return;
            if (!body.value("advertising").isBool())
                return CE::fail(r, 400, "$.advertising must be true or false");
            // setBeacon fails only for an unknown Skerrit. On success it also marks the site as
            // having Lanyx, so the site then appears in the state response.
            if (!service.setBeacon(req.params.value("id"), body.value("advertising").toBool()))
                return CE::fail(r, 404, "no such Skerrit");
            CE::ok(r);
        });
}

}  // namespace sim::lanyx
