/*
 * Tests for the updater's install layout. The fixture builds a temporary installation with version
 * 0.1.35 under versions/ and a relative "current" symlink to it. Each test then drives
 * InstallLayout through install, makeCurrent, prune and markStarted, and checks the folder tree
 * and symlink afterwards. Bundles are tar.gz archives written by the test_tar helpers, and install
 * returns either an Installed record or an error string. The last test passes a PendingRestart and
 * a RestartWatch with fake callbacks to restartIntoUpdate to see when it keeps the new version and
 * when it goes back.
 */
#include "updater/install_layout.h"
#include "tar_fixture.h"
#include "updater/restart_watch.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <unistd.h>

namespace {

using helmbay::updater::InstallLayout;
using helmbay::updater::InstallStep;
using helmbay::updater::readBundleManifest;

// An installation with 0.1.35 installed and current, and bundles of other versions beside it.
class InstallLayoutTest : public ::testing::Test {
protected:
    // layout_ is built from root() before any folder exists. This works because dir_ is declared
    // before layout_, so the temporary directory is set up first.
    InstallLayoutTest() : layout_(root()) {
        QDir().mkpath(QDir(root()).filePath(QStringLiteral("versions/0.1.35/bin")));
        test_tar::write(QDir(running()).filePath(QStringLiteral("bundle.json")),
                        R"({"product":"HELMBAY","version":"0.1.35","target":"linux-x86_64"})");
        const QString program = QDir(running()).filePath(QStringLiteral("bin/helmbay"));
        test_tar::write(program, "#!/bin/sh\n");
        // The owner gets read, write and execute, so later checks that the current version's
        // program is executable also hold for 0.1.35.
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The link target is relative, so it resolves against the root folder. Install later
        // replaces it, and the tests compare its resolved absolute target.
        QFile::link(QStringLiteral("versions/0.1.35"),
                    QDir(root()).filePath(QStringLiteral("current")));
    }

    QString root() const { return dir_.filePath(QStringLiteral("helmbay")); }
    QString running() const { return QDir(root()).filePath(QStringLiteral("versions/0.1.35")); }
    // The archive is written beside the installation, not inside it. For example, bundle("0.1.36")
    // gives HELMBAY-0.1.36-linux-x86_64.tar.gz, and a second call with the same arguments
    // overwrites that file.
    QString bundle(const QByteArray& version, const QByteArray& target = "linux-x86_64",
                   const QByteArray& product = "HELMBAY") {
        QString path =
            dir_.filePath(QString::fromLatin1(product + "-" + version + "-" + target + ".tar.gz"));
        test_tar::write(path, test_tar::bundle(version, target, product));
        return path;
    }
    // A manifest that fails to read yields "(broken: message)" instead of a version, so the reason
    // shows up in a failed comparison.
    QString versionOf(const QString& dir) const {
        const auto manifest = readBundleManifest(dir);
        const auto* found = std::get_if<helmbay::updater::BundleManifest>(&manifest);
        return found ? found->version
                     : QStringLiteral("(broken: %1)").arg(std::get<QString>(manifest));
    }
    // Hidden entries are listed as well, so dot-prefixed leftovers from an interrupted install
    // make the list differ from the expected one.
    QStringList versionEntries() const {
        return QDir(layout_.versionsDir())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    QTemporaryDir dir_;
    InstallLayout layout_;
};

TEST_F(InstallLayoutTest, FindsTheInstallationFromItsProgram) {
    const auto found =
        InstallLayout::containing(QDir(root()).filePath(QStringLiteral("current/bin/helmbay")));
    ASSERT_TRUE(found);
    // Both sides are compared as canonical paths, so symlinks such as current in the program path
    // do not affect the result.
    EXPECT_EQ(QFileInfo(found->root()).canonicalFilePath(), QFileInfo(root()).canonicalFilePath());
    // A program elsewhere (a build tree) has no installation.
    QDir().mkpath(dir_.filePath(QStringLiteral("build/shell/bin")));
    // This folder has no versions/ or current link around it, so containing finds nothing.
    test_tar::write(dir_.filePath(QStringLiteral("build/shell/bin/helmbay")), "x");
    EXPECT_FALSE(
        InstallLayout::containing(dir_.filePath(QStringLiteral("build/shell/bin/helmbay"))));
}

TEST_F(InstallLayoutTest, InstallsBesideTheRunningVersionAndSwitchesOnce) {
    // The arguments are the archive, the version and target it must hold, and the folder of the
    // version doing the install, which becomes the previous one.
    const auto outcome = layout_.install(bundle("0.1.36"), QStringLiteral("0.1.36"),
                                         QStringLiteral("linux-x86_64"), running());
    ASSERT_TRUE(std::holds_alternative<InstallLayout::Installed>(outcome))
        << std::get<QString>(outcome).toStdString();
    EXPECT_EQ(versionOf(layout_.currentDir()), QStringLiteral("0.1.36"));
    EXPECT_EQ(layout_.previousDir(), QFileInfo(running()).canonicalFilePath());
    EXPECT_TRUE(QFileInfo(layout_.currentProgram()).isExecutable());
    EXPECT_EQ(
        QFileInfo(QDir(root()).filePath(QStringLiteral("current"))).symLinkTarget(),
        QFileInfo(QDir(root()).filePath(QStringLiteral("versions/0.1.36"))).absoluteFilePath());

    // Installing the same version again takes a new folder; nothing is replaced in place.
    const auto again = layout_.install(bundle("0.1.36"), QStringLiteral("0.1.36"),
                                       QStringLiteral("linux-x86_64"), layout_.currentDir());
    // versions/0.1.36 already exists, so the second install gets the suffix ~2 instead of
    // overwriting the folder.
    ASSERT_TRUE(std::holds_alternative<InstallLayout::Installed>(again));
    EXPECT_TRUE(
        std::get<InstallLayout::Installed>(again).versionDir.endsWith(QLatin1String("0.1.36~2")));
}

// Each case differs from the announced release in exactly one of version, target or product. The
// error must name what the archive actually holds, and versions/ and current must stay untouched.
TEST_F(InstallLayoutTest, ABundleThatIsNotTheAnnouncedReleaseLeavesNothing) {
    const struct {
        QString archive;
        const char* error;
    } cases[] = {
        {bundle("0.1.37"), "holds HELMBAY 0.1.37 for linux-x86_64, not HELMBAY 0.1.36"},
        {bundle("0.1.36", "darwin-x86_64"), "for darwin-x86_64"},
        {bundle("0.1.36", "linux-x86_64", "OTHER"), "holds OTHER 0.1.36"},
    };
    for (const auto& c : cases) {
        const auto outcome = layout_.install(c.archive, QStringLiteral("0.1.36"),
                                             QStringLiteral("linux-x86_64"), running());
        ASSERT_TRUE(std::holds_alternative<QString>(outcome)) << c.error;
        EXPECT_TRUE(std::get<QString>(outcome).contains(QLatin1String(c.error)))
            << std::get<QString>(outcome).toStdString();
        EXPECT_EQ(versionEntries(), QStringList{QStringLiteral("0.1.35")});
        EXPECT_EQ(layout_.currentDir(), QFileInfo(running()).canonicalFilePath());
    }
    // The manifest here matches exactly, but the archive has no bin/helmbay, so the rejection
    // comes from the program check alone.
    const QString noProgram = dir_.filePath(QStringLiteral("no-program.tar.gz"));
    test_tar::write(
        noProgram,
        test_tar::tarGz({test_tar::file("bundle.json", R"({"product":"HELMBAY","version":"0.1.36",)"
                                                       R"("target":"linux-x86_64"})")}));
    const auto outcome = layout_.install(noProgram, QStringLiteral("0.1.36"),
                                         QStringLiteral("linux-x86_64"), running());
    ASSERT_TRUE(std::holds_alternative<QString>(outcome));
    EXPECT_TRUE(std::get<QString>(outcome).contains(QLatin1String("no program")));
    EXPECT_EQ(versionEntries(), QStringList{QStringLiteral("0.1.35")});
}

// An installation stopped before any of its steps (as by a crash or a power cut there) leaves a
// current version that is complete; the next start clears the leftovers and a new attempt works.
TEST_F(InstallLayoutTest, AnInterruptionAtAnyStepLeavesAWorkingConsole) {
    // The callback is asked before each step, and returning false stops the install there. With
    // stop at Done every step has run, yet the outcome is still an error string.
    for (InstallStep stop :
         {InstallStep::Unpack, InstallStep::CheckManifest, InstallStep::PlaceVersion,
          InstallStep::KeepPrevious, InstallStep::SwitchCurrent, InstallStep::Done}) {
        const auto outcome = layout_.install(bundle("0.1.36"), QStringLiteral("0.1.36"),
                                             QStringLiteral("linux-x86_64"), running(),
                                             [stop](InstallStep step) { return step != stop; });
        // The step index labels each assertion so a failure shows which interruption caused it.
        const int index = static_cast<int>(stop);
        ASSERT_TRUE(std::holds_alternative<QString>(outcome)) << index;
        const QString current = layout_.currentDir();
        const QString version = versionOf(current);
        EXPECT_TRUE(version == QLatin1String("0.1.35") || version == QLatin1String("0.1.36"))
            << index << ": " << version.toStdString();
        // Whichever version is current must have an executable program, which means an
        // interruption never exposes a half-placed folder.
        EXPECT_TRUE(QFileInfo(QDir(current).filePath(QStringLiteral("bin/helmbay"))).isExecutable())
            << index;
        // The version becomes current only by the last switch.
        EXPECT_EQ(version == QLatin1String("0.1.36"), stop == InstallStep::Done) << index;

        // Pruning from the running version removes the dot-prefixed leftovers of the interrupted
        // attempt, which the loop below checks.
        layout_.prune(running());
        for (const QString& entry : versionEntries()) {
            EXPECT_FALSE(entry.startsWith(QLatin1Char('.')))
                << index << ": " << entry.toStdString();
        }
        // The retry must succeed even though the same archive was partly processed before.
        const auto retry = layout_.install(bundle("0.1.36"), QStringLiteral("0.1.36"),
                                           QStringLiteral("linux-x86_64"), running());
        ASSERT_TRUE(std::holds_alternative<InstallLayout::Installed>(retry)) << index;
        EXPECT_EQ(versionOf(layout_.currentDir()), QStringLiteral("0.1.36")) << index;
        // Back to the starting point for the next case.
        ASSERT_EQ(layout_.makeCurrent(running()), std::nullopt);
        // Going back to 0.1.35 leaves no previous version, as the rollback test shows, so pruning
        // removes every 0.1.36 folder.
        layout_.prune(running());
        EXPECT_EQ(versionEntries(), QStringList{QStringLiteral("0.1.35")}) << index;
    }
}

TEST_F(InstallLayoutTest, KeepsOnePreviousVersionAndPrunesTheRest) {
    // The version of the running folder is passed as from, so each install records from as its
    // previous version.
    auto install = [this](const QByteArray& version, const QString& from) {
        const auto outcome = layout_.install(bundle(version), QString::fromLatin1(version),
                                             QStringLiteral("linux-x86_64"), from);
        EXPECT_TRUE(std::holds_alternative<InstallLayout::Installed>(outcome));
        return std::get<InstallLayout::Installed>(outcome).versionDir;
    };
    const QString v36 = install("0.1.36", running());
    layout_.markStarted(v36);
    layout_.prune(v36);
    // Current 0.1.36 and previous 0.1.35 are both kept.
    EXPECT_EQ(versionEntries(), (QStringList{QStringLiteral("0.1.35"), QStringLiteral("0.1.36")}));
    const QString v37 = install("0.1.37", v36);
    QDir().mkpath(layout_.downloadsDir());
    // A leftover partial download, which the next prune must remove.
    test_tar::write(QDir(layout_.downloadsDir()).filePath(QStringLiteral("old.tar.gz.part")), "x");
    // Now 0.1.37 is current and 0.1.36 previous, so 0.1.35 goes away together with the download.
    layout_.prune(v37);
    EXPECT_EQ(versionEntries(), (QStringList{QStringLiteral("0.1.36"), QStringLiteral("0.1.37")}));
    EXPECT_TRUE(QDir(layout_.downloadsDir()).isEmpty());
    EXPECT_TRUE(layout_.hasStarted(v36));
    EXPECT_FALSE(layout_.hasStarted(v37));

    // One rollback: 0.1.36 is current again and nothing older is kept.
    ASSERT_EQ(layout_.makeCurrent(v36), std::nullopt);
    EXPECT_EQ(layout_.currentDir(), v36);
    EXPECT_TRUE(layout_.previousDir().isEmpty());
    layout_.prune(v36);
    EXPECT_EQ(versionEntries(), QStringList{QStringLiteral("0.1.36")});
}

// After an installed update this process starts the new version and watches it.
TEST_F(InstallLayoutTest, ARestartIntoAVersionThatEndsEarlyGoesBack) {
    const auto outcome = layout_.install(bundle("0.1.36"), QStringLiteral("0.1.36"),
                                         QStringLiteral("linux-x86_64"), running());
    ASSERT_TRUE(std::holds_alternative<InstallLayout::Installed>(outcome));
    const auto& installed = std::get<InstallLayout::Installed>(outcome);
    // Built from the new program, the new version's folder, the running version's folder and the
    // root, in that order.
    const helmbay::updater::PendingRestart restart{layout_.currentProgram(), installed.versionDir,
                                                   running(), root()};
    using helmbay::updater::RestartOutcome;
    const struct {
        const char* what;
        bool startsNew;
        // The poll count at which the fake sleep marks the version started.
        int marksAfterPolls;  // -1: never shows its page
        bool endsAfterOnePoll;
        RestartOutcome outcome;
        QString current;
    } cases[] = {
        {"shows its page", true, 2, false, RestartOutcome::Started, QStringLiteral("0.1.36")},
        {"ends at once", true, -1, true, RestartOutcome::RolledBack, QStringLiteral("0.1.35")},
        {"cannot start", false, -1, false, RestartOutcome::RolledBack, QStringLiteral("0.1.35")},
        {"runs without a page", true, -1, false, RestartOutcome::StillStarting,
         QStringLiteral("0.1.36")},
    };
    for (const auto& c : cases) {
        // Each case starts with the new version current and its .started marker removed, so a mark
        // from an earlier case cannot carry over.
        ASSERT_EQ(layout_.makeCurrent(installed.versionDir), std::nullopt);
        QFile::remove(QDir(installed.versionDir).filePath(QStringLiteral(".started")));
        QStringList started;
        int polls = 0;
        helmbay::updater::RestartWatch watch;
        watch.waitMs = 2000;
        watch.pollMs = 100;
        // Records the canonical path of every program started. When startsNew is false, only the
        // first start fails; otherwise it reports the pid 4242.
        watch.start = [&](const QString& program) -> std::optional<qint64> {
            started << QFileInfo(program).canonicalFilePath();
            if (started.size() == 1 && !c.startsNew) {
                return std::nullopt;
            }
            return 4242;
        };
        // For "ends at once" the process reports dead from the first poll on.
        watch.alive = [&](qint64) { return !(c.endsAfterOnePoll && polls >= 1); };
        // The fake sleep does not wait; it counts polls and marks the version started at
        // marksAfterPolls, which stands for the new version showing its page.
        watch.sleep = [&](int) {
            if (++polls == c.marksAfterPolls) {
                layout_.markStarted(installed.versionDir);
            }
        };
        // "runs without a page" stays alive and is never marked, so the watch ends with
        // StillStarting and 0.1.36 stays current.
        EXPECT_EQ(helmbay::updater::restartIntoUpdate(restart, watch), c.outcome) << c.what;
        EXPECT_EQ(versionOf(layout_.currentDir()), c.current) << c.what;
        // The new program is always tried first, even in cases where it cannot start.
        EXPECT_EQ(started.first(), QFileInfo(installed.program).canonicalFilePath()) << c.what;
        if (c.outcome == RestartOutcome::RolledBack) {
            // The version that installed the update starts again.
            ASSERT_EQ(started.size(), 2) << c.what;
            // After a rollback the second start is the 0.1.35 program, found through the running
            // folder.
            EXPECT_EQ(started[1], QFileInfo(QDir(running()).filePath(QStringLiteral("bin/helmbay")))
                                      .canonicalFilePath());
        }
    }
}

}  // namespace
