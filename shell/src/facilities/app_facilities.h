#pragma once

#include "bridge/command_bridge.h"

class QWidget;

namespace helmbay::facilities {

// Application information: app.version, app.name, app.identifier, app.framework_version,
// app.bundle_type, app.supports_multiple_windows.
void registerAppInfo(bridge::CommandRouter& router);

// Events the page sends to itself and to its targets: event.emit, event.emit_to.
void registerEvents(bridge::CommandBridge& bridge);

// Read-only window queries (window.title, window.is_fullscreen, …); window.destroy and every
// other changing operation is refused.
void registerWindowQueries(bridge::CommandRouter& router, QWidget* window);

}  // namespace helmbay::facilities
