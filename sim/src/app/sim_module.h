#pragma once

// Modules of tavrune-sim (the control hub, simulated Skerrits, media) plug into the program
// without editing main.cpp: a module registers an installer from a static initializer, and the
// program calls every installer once, after the HTTP fronts and before listening.
//
//   // in sim/src/hub/hub_module.cpp
//   #include "app/sim_module.h"
//   static void installHub(sim::SimContext& ctx) {
//       ctx.server.setWebSocketHandler("/socket.io/", ...);
//       ctx.control.route("POST", "/hub/disconnect", ...);   // becomes /_sim/hub/disconnect
//   }
//   SIM_MODULE(hub, installHub, {QCommandLineOption("hub-latency", "...", "ms")})
//
// Installers run in the order of their `order` value (then by name). The SimContext outlives
// every installer; objects a module creates should take ctx.app as parent.

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QObject>
#include <functional>

namespace sim {

namespace http {
class HttpServer;
}
namespace world {
class World;
}
class ControlEndpoint;

struct SimContext {
    QObject* app;  // parent for module objects; lives until the program ends
    http::HttpServer& server;
    world::World& world;
    ControlEndpoint& control;
    const QCommandLineParser& options;  // holds every option the modules registered
};

using SimModuleInstaller = std::function<void(SimContext&)>;

struct SimModuleEntry {
    const char* name;
    int order;
    SimModuleInstaller install;
    QList<QCommandLineOption> options;
};

// Registers a module; returns true so that it can initialise a static bool.
bool registerSimModule(const char* name, SimModuleInstaller install,
                       QList<QCommandLineOption> options = {}, int order = 100);
// Every registered module, sorted by order then name.
QList<SimModuleEntry> simModules();

}  // namespace sim

#define SIM_MODULE(name, ...)                                         \
    [[maybe_unused]] static const bool sim_module_registered_##name = \
        ::sim::registerSimModule(#name, __VA_ARGS__)
