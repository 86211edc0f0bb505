#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <variant>

namespace helmbay::updater {

// What a release bundle says about itself (bundle.json at its top).
struct BundleManifest {
    QString product;
    QString version;
    QString target;
};

// Reads and checks the manifest of an unpacked bundle; returns the error message on failure.
std::variant<BundleManifest, QString> readBundleManifest(const QString& versionDir);

// The steps of an installation, in order. Tests stop an installation before any of them to show
// that an interruption at that point leaves a console that starts.
enum class InstallStep { Unpack, CheckManifest, PlaceVersion, KeepPrevious, SwitchCurrent, Done };

// The per-user installation of the console:
//
//   ROOT/versions/NAME/      one unpacked release bundle each (bundle.json, bin/helmbay, …)
//   ROOT/current  -> versions/NAME    the version that starts (desktop entry and launcher)
//   ROOT/previous -> versions/NAME    the version kept for one rollback
//   ROOT/downloads/                   verified bundles waiting to be installed
//
// A new version is unpacked beside the running one and flushed to the disk; then one rename of a
// symbolic link makes it current, so an interruption at any moment leaves either the old or the
// new version complete and current.
class InstallLayout {
public:
    explicit InstallLayout(QString root);

    // The layout that holds the program at executablePath (ROOT/versions/NAME/bin/helmbay), or
    // nullopt when the program does not run from an installation.
    static std::optional<InstallLayout> containing(const QString& executablePath);

    const QString& root() const { return root_; }
    QString downloadsDir() const;
    QString versionsDir() const;
    // The path that always starts the current version.
    QString currentProgram() const;
    // The directories the links point at (absolute, canonical), or an empty text.
    QString currentDir() const;
    QString previousDir() const;

    struct Installed {
        QString versionDir;
        QString program;  // bin/helmbay inside versionDir
    };
    // Returns false to stop the installation before the step, as a crash there would.
    using StepHook = std::function<bool(InstallStep)>;

    // Unpacks archive as version expectedVersion for target, keeps runningDir as the previous
    // version and makes the new one current. On an error nothing of the new version is left.
    std::variant<Installed, QString> install(const QString& archive, const QString& expectedVersion,
                                             const QString& target, const QString& runningDir,
                                             const StepHook& hook = {}) const;

    // Makes dir the current version and forgets the previous one (a rollback).
    std::optional<QString> makeCurrent(const QString& dir) const;

    // Records that the version in dir has started once.
    void markStarted(const QString& dir) const;
    bool hasStarted(const QString& dir) const;

    // Removes every version that is neither current, previous nor keep, and every leftover of an
    // interrupted installation or download.
    void prune(const QString& keep) const;

private:
    std::optional<QString> pointLink(const QString& name, const QString& dir) const;
    QString linkTarget(const QString& name) const;

    QString root_;
};

}  // namespace helmbay::updater
