#pragma once

#include "bridge/command_router.h"

#include <functional>

namespace helmbay::commands {

// Registers the Shell's own commands: exit_app, check_arch_update, download_arch_update and
// record_auth_diagnostic. requestExit asks the application to end with status 0.
void registerOwnCommands(bridge::CommandRouter& router, std::function<void()> requestExit);

inline constexpr const char* kArchChannelMissing =
    "The Linux package update channel is not part of this build.";

}  // namespace helmbay::commands
