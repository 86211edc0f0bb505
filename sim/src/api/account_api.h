#pragma once

// The account API under /account/v1 (profile, Skerrits, Torquel badges, rentals, health).

#include <QString>

namespace sim {
struct SimContext;
}

namespace sim::api {

// Adds the routes to ctx.server. False with *error when the service cannot be set up.
bool installAccountApi(SimContext& ctx, QString* error);

}  // namespace sim::api
