#pragma once

#include "bridge/command_router.h"
#include "package_channel/package_channel.h"

#include <functional>

namespace helmbay::commands {

// Registers the Shell's own commands: exit_app, check_arch_update, download_arch_update (from
// the package channel) and record_auth_diagnostic. requestExit asks the application to end with
// status 0.
void registerOwnCommands(bridge::CommandRouter& router, std::function<void()> requestExit,
                         package_channel::PackageChannel& packageChannel);

}  // namespace helmbay::commands
