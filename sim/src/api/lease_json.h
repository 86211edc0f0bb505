#pragma once

// A rental agreement in the account API's JSON shape, which the control endpoint shares.

#include <QJsonObject>

namespace sim::world {
class World;
struct Lease;
}  // namespace sim::world

namespace sim::api {

// One rental agreement as GET /v1/me/leasing lists it.
QJsonObject leaseJson(const world::World& world, const world::Lease& lease);

}  // namespace sim::api
