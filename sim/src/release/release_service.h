#pragma once

// The release server as a service of tavrune-sim: its flag (--release-key) and its install call,
// which reads the scenario's "releases", serves them under /releases and adds the control calls
// under /_sim/releases.

#include <QCommandLineParser>
#include <QString>

namespace sim {
struct SimContext;
}

namespace sim::release {

void addReleaseOptions(QCommandLineParser& parser);
bool installReleaseServer(SimContext& ctx, QString* error);

}  // namespace sim::release
