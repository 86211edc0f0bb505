#pragma once

#include "bridge/command_bridge.h"

#include <functional>

class QWidget;

namespace helmbay::facilities {

// Application information: app.version, app.name, app.identifier, app.framework_version,
// app.bundle_type, app.supports_multiple_windows.
void registerAppInfo(bridge::CommandRouter& router);

// Events the page sends to itself and to its targets: event.emit, event.emit_to.
void registerEvents(bridge::CommandBridge& bridge);

// The window facility of the main window: read-only queries (window.title, window.is_fullscreen,
// monitors, cursor position, …) and window.internal_toggle_maximize. The facility is sealed:
// window.destroy and every other operation that would change the window is refused.
void registerWindowOperations(bridge::CommandRouter& router, QWidget* window);

// The web view facility: webview.all_webviews, webview.position, webview.size and
// webview.internal_toggle_devtools. view is the web view widget inside window. toggleDevTools
// opens or closes the developer tools; empty when the build carries none, and the toggle then
// answers "developer tools are not part of this build". The facility is sealed like the window's.
void registerWebViewOperations(bridge::CommandRouter& router, QWidget* window, QWidget* view,
                               std::function<void()> toggleDevTools);

}  // namespace helmbay::facilities
