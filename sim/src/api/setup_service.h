#pragma once

// The setup service under /setup/api.

#include <QString>

namespace sim {
struct SimContext;
}

namespace sim::api {

// Adds the routes to ctx.server. False with *error when the service cannot be set up.
bool installSetupService(SimContext& ctx, QString* error);

}  // namespace sim::api
