/*
 * Restarts into a freshly installed version and rolls back to the running one if it ends before it
 * has marked itself as started. The RestartWatch callbacks start, poll and sleep, so the timing
 * stays under the caller's control.
 */
#include "updater/restart_watch.h"

#include "updater/install_layout.h"

#include <QDir>

#include <cstdio>

namespace helmbay::updater {

RestartOutcome restartIntoUpdate(const PendingRestart& restart, const RestartWatch& watch) {
    const InstallLayout layout(restart.root);
    const QString previousProgram =
        QDir(restart.runningDir).filePath(QStringLiteral("bin/helmbay"));
    const auto goBack = [&]() {
        std::fprintf(stderr, "helmbay: the new version ended before it started; going back\n");
        layout.makeCurrent(restart.runningDir);
        return watch.start(previousProgram) ? RestartOutcome::RolledBack : RestartOutcome::Failed;
    };

    const auto pid = watch.start(restart.program);
    if (!pid) {
        return goBack();
    }
    // With the defaults this means up to 600 polls, 200 ms apart, before giving up and leaving the
    // process running.
    for (int waited = 0; waited < watch.waitMs; waited += watch.pollMs) {
        if (layout.hasStarted(restart.newDir)) {
            return RestartOutcome::Started;
        }
        if (!watch.alive(*pid)) {
            // It may have marked itself just before ending on purpose.
            return layout.hasStarted(restart.newDir) ? RestartOutcome::Started : goBack();
        }
        watch.sleep(watch.pollMs);
    }
    return RestartOutcome::StillStarting;
}

}  // namespace helmbay::updater
