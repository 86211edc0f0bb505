/*
 * Keeps a process-wide list of module installers, which registerSimModule() fills and simModules()
 * returns as a copy sorted by order, then name.
 */
#include "app/sim_module.h"

#include <algorithm>
#include <cstring>

namespace sim {

namespace {
QList<SimModuleEntry>& registry() {
    // A function-local static is built on first use, so registrations from other files' static
    // initializers never see it unconstructed.
    static QList<SimModuleEntry> modules;
    return modules;
}
}  // namespace

bool registerSimModule(const char* name, SimModuleInstaller install,
                       QList<QCommandLineOption> options, int order) {
    registry().append({name, order, std::move(install), std::move(options)});
    return true;
}

QList<SimModuleEntry> simModules() {
    QList<SimModuleEntry> list = registry();
    std::stable_sort(
        list.begin(), list.end(), [](const SimModuleEntry& a, const SimModuleEntry& b) {
            return a.order != b.order ? a.order < b.order : std::strcmp(a.name, b.name) < 0;
        });
    return list;
}

}  // namespace sim
