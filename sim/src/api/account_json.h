#pragma once

// JSON shapes of the account API and the HTTP fronts' installers.

#include <QJsonObject>

namespace sim::http {
class HttpServer;
}

namespace sim::world {
class World;
struct Lease;
}  // namespace sim::world

namespace sim::api {

// One rental agreement as GET /v1/me/leasing lists it.
QJsonObject leaseJson(const world::World& world, const world::Lease& lease);

// Each installs its routes on the server.
void installAccountApi(http::HttpServer& server, world::World& world);     // /account/v1/...
void installSigninSite(http::HttpServer& server, world::World& world);     // /signin
void installSetupService(http::HttpServer& server, world::World& world);   // /setup/api/...
void installObjectStorage(http::HttpServer& server, world::World& world);  // /storage/...

}  // namespace sim::api
