#pragma once

// Object storage under /storage (signed picture links).

#include <QString>

namespace sim {
struct SimContext;
}

namespace sim::api {

// Adds the routes to ctx.server. False with *error when the service cannot be set up.
bool installObjectStorage(SimContext& ctx, QString* error);

}  // namespace sim::api
