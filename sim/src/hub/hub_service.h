#pragma once

// The control hub as a service of tavrune-sim: its flags (--hub-*) and its install call, which
// creates the Hub on the shared server and adds its control calls under /_sim/hub/.

#include <QCommandLineParser>
#include <QString>

namespace sim {
struct SimContext;
}

namespace sim::hub {

void addHubOptions(QCommandLineParser& parser);
// False with *error naming the flag when a --hub-* value is out of range or unreadable.
bool installHub(SimContext& ctx, QString* error);

}  // namespace sim::hub
