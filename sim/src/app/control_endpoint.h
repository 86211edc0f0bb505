#pragma once

// The control endpoint under /_sim/ for tests and fault injection: JSON in, JSON out, loopback
// peers only. Its own calls are documented in sim/README.md; services add theirs with route(),
// e.g. route("POST", "/hub/drop", h) serves POST /_sim/hub/drop.
//
// Every call checks the peer (loopback), and a call with a body must send
// "Content-Type: application/json", which keeps plain cross-site form posts out (a browser has
// to preflight such a request, and preflights pass only for loopback origins).

#include <QObject>

#include "http/http_server.h"

namespace sim {

namespace world {
class World;
}

class ControlEndpoint : public QObject {
    Q_OBJECT
public:
    ControlEndpoint(http::HttpServer& server, world::World& world, QObject* parent = nullptr);

    // subPath starts with "/" and is relative to /_sim; {name} patterns as in Router.
    void route(const QByteArray& method, const QString& subPath, http::Handler handler);

    // Reads the JSON object body of a control call; answers 400 itself and returns false when
    // the body is not a JSON object (an empty body reads as {}).
    static bool readBody(const http::HttpRequest& request, const http::ResponderPtr& responder,
                         QJsonObject* out);
    static void ok(const http::ResponderPtr& responder, const QJsonObject& extra = {});
    static void fail(const http::ResponderPtr& responder, int status, const QString& message);

private:
    void installOwnCalls();

    http::HttpServer& server_;
    world::World& world_;
};

}  // namespace sim
