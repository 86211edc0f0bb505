#pragma once

// Scenario files: JSON that fills a World (operators, Skerrits, setups, schedules, leases). The
// format is documented in sim/README.md. Times may be written relative to the moment of loading
// ("now+90m", "today+1d"), so that a scenario stays current whenever it is loaded.

#include <QByteArray>
#include <QString>

namespace sim::world {
class World;
}

namespace sim::scenario {

// The built-in demo scenario (compiled into the program).
QByteArray demoScenario();

// Loads a scenario into an empty world. On failure returns false and sets *error to a message
// that begins with the JSON path of the bad member, e.g.
// "$.skerrits[2].access[0].roles[1]: must be one of operator, registrar, renter".
bool loadScenario(const QByteArray& json, world::World& world, QString* error);

}  // namespace sim::scenario
