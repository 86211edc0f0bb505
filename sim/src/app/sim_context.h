#pragma once

// What a service of tavrune-sim is given when the program installs it. SimApp::start() builds
// one context, after the listener and the control endpoint exist and before the port is opened,
// and calls every service's install function with it (the list is in app/sim_app.cpp).

#include <QCommandLineParser>
#include <QObject>

namespace sim {

namespace http {
class HttpServer;
}
namespace world {
class World;
}
class ControlEndpoint;

struct SimContext {
    QObject* app;  // parent for the service's objects; lives until the program ends
    http::HttpServer& server;
    world::World& world;
    ControlEndpoint& control;           // calls under /_sim/
    const QCommandLineParser& options;  // holds every service's own flags
};

}  // namespace sim
