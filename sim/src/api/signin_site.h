#pragma once

// The sign-in site under /signin.

#include <QString>

namespace sim {
struct SimContext;
}

namespace sim::api {

// Adds the routes to ctx.server. False with *error when the service cannot be set up.
bool installSigninSite(SimContext& ctx, QString* error);

}  // namespace sim::api
