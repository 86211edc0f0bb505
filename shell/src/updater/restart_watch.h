#pragma once

#include "updater/updater_facility.h"

#include <functional>
#include <optional>

namespace helmbay::updater {

enum class RestartOutcome {
    Started,        // the new version showed its page
    StillStarting,  // it runs but has not shown its page within the wait; left running
    RolledBack,     // it ended first: the installation went back and the old version started
    Failed,         // neither version could be started
};

struct RestartWatch {
    // Starts a program; returns its process id, or nullopt when it could not be started.
    std::function<std::optional<qint64>(const QString& program)> start;
    // Whether the process still runs.
    std::function<bool(qint64 pid)> alive;
    std::function<void(int ms)> sleep;
    int waitMs = 120'000;
    int pollMs = 200;
};

// After an installed update, once this process has let go of its window and engine: starts the
// new version and waits until it has shown its page once. If it ends before that, the
// installation's current version goes back to the one that installed it, which starts again, so
// a broken release never leaves the operator without a console.
RestartOutcome restartIntoUpdate(const PendingRestart& restart, const RestartWatch& watch);

}  // namespace helmbay::updater
