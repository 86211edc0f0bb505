/*
 * Keeps several unpacked versions side by side under one root and switches between them with two
 * symbolic links, "current" and "previous", that point into "versions". install unpacks a
 * downloaded bundle into a hidden staging folder and checks its manifest. It then renames the
 * folder to a free version name, points previous at the running version and points current at the
 * new one; each link is replaced by an atomic rename, and the root is flushed afterwards.
 * makeCurrent settles a version and drops previous. markStarted and hasStarted record whether a
 * version has started. prune clears every version, download and leftover temporary link that the
 * links no longer need.
 */
#include "updater/install_layout.h"

#include "updater/bundle_archive.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSet>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace helmbay::updater {

namespace {

const QString kCurrent = QStringLiteral("current");
const QString kPrevious = QStringLiteral("previous");
const QString kStartedMarker = QStringLiteral(".started");
const QString kManifest = QStringLiteral("bundle.json");
// The program path inside a version folder, relative to that folder; it is also used under current
// to reach the installation's program.
const QString kProgram = QStringLiteral("bin/helmbay");
// readBundleManifest reads one byte past this limit, which lets it tell an oversized manifest from
// one exactly at the limit.
constexpr qint64 kMaxManifestBytes = 64 * 1024;

QString systemError(const QString& what) {
    return QStringLiteral("%1: %2").arg(what, QString::fromLocal8Bit(std::strerror(errno)));
}

bool syncDirectory(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// Removes a path without following links: a directory with its contents, anything else itself.
void removePath(const QString& path) {
    const QFileInfo info(path);
    // isDir follows links, so the isSymLink test stops a link to a folder from having the folder's
    // contents removed; the link itself is removed instead.
    if (info.isDir() && !info.isSymLink()) {
        QDir(path).removeRecursively();
    } else {
        QFile::remove(path);
    }
}

}  // namespace

// Requires product, version and target to be JSON strings and bin/helmbay to be a real executable
// file, not a link. install compares the values themselves.
std::variant<BundleManifest, QString> readBundleManifest(const QString& versionDir) {
    QFile file(QDir(versionDir).filePath(kManifest));
    if (!file.open(QIODevice::ReadOnly)) {
        return QStringLiteral("The update bundle has no %1.").arg(kManifest);
    }
    const QByteArray text = file.read(kMaxManifestBytes + 1);
    const QJsonDocument document = QJsonDocument::fromJson(text);
    const QJsonObject object = document.object();
    if (text.size() > kMaxManifestBytes || !document.isObject() ||
        !object.value(QStringLiteral("product")).isString() ||
        !object.value(QStringLiteral("version")).isString() ||
        !object.value(QStringLiteral("target")).isString()) {
        return QStringLiteral("The %1 of the update bundle is not readable.").arg(kManifest);
    }
    BundleManifest manifest;
    manifest.product = object.value(QStringLiteral("product")).toString();
    manifest.version = object.value(QStringLiteral("version")).toString();
    manifest.target = object.value(QStringLiteral("target")).toString();
    const QFileInfo program(QDir(versionDir).filePath(kProgram));
    // isFile and isExecutable follow links, so the separate isSymLink test is what rejects a link.
    if (!program.isFile() || program.isSymLink() || !program.isExecutable()) {
        return QStringLiteral("The update bundle has no program at %1.").arg(kProgram);
    }
    return manifest;
}

InstallLayout::InstallLayout(QString root) : root_(std::move(root)) {}

// Recognises an installation only by its shape: the canonical program path must be
// root/versions/<version>/bin/<program>, and root/current must be a link. For a program started as
// /opt/h/current/bin/helmbay, the link resolves to /opt/h/versions/1.2.0/bin/helmbay. Two steps up
// from bin reach versions, and one more gives the root /opt/h. A program run from anywhere else
// yields nullopt.
std::optional<InstallLayout> InstallLayout::containing(const QString& executablePath) {
    const QFileInfo program(QFileInfo(executablePath).canonicalFilePath());
    const QDir bin = program.dir();
    if (!program.exists() || bin.dirName() != QLatin1String("bin")) {
        return std::nullopt;
    }
    QDir versions = bin;
    if (!versions.cdUp() || !versions.cdUp() || versions.dirName() != QLatin1String("versions")) {
        return std::nullopt;
    }
    QDir root = versions;
    if (!root.cdUp() || !QFileInfo(root.filePath(kCurrent)).isSymLink()) {
        return std::nullopt;
    }
    return InstallLayout(root.absolutePath());
}

QString InstallLayout::downloadsDir() const {
    return QDir(root_).filePath(QStringLiteral("downloads"));
}

QString InstallLayout::versionsDir() const {
    return QDir(root_).filePath(QStringLiteral("versions"));
}

QString InstallLayout::currentProgram() const {
    return QDir(root_).filePath(kCurrent + QLatin1Char('/') + kProgram);
}

// canonicalFilePath resolves the link fully, so the result is an absolute path inside versions; a
// missing entry or a plain file gives an empty string.
QString InstallLayout::linkTarget(const QString& name) const {
    const QFileInfo link(QDir(root_).filePath(name));
    return link.isSymLink() ? link.canonicalFilePath() : QString();
}

QString InstallLayout::currentDir() const { return linkTarget(kCurrent); }

QString InstallLayout::previousDir() const { return linkTarget(kPrevious); }

// Accepts only a folder directly inside versionsDir, compared by canonical paths. The link stores
// the relative text "versions/<name>", so the root can be moved without breaking it. The temporary
// link name ends in ".tmp", and prune matches that name if a run stops before the rename.
std::optional<QString> InstallLayout::pointLink(const QString& name, const QString& dir) const {
    const QFileInfo target(dir);
    if (QFileInfo(target.canonicalPath()).canonicalFilePath() !=
        QFileInfo(versionsDir()).canonicalFilePath()) {
        return QStringLiteral("%1 is not a version of this installation.").arg(dir);
    }
    const QByteArray relative = QFile::encodeName(QStringLiteral("versions/") + target.fileName());
    const QString temporary = QDir(root_).filePath(
        QStringLiteral(".%1.%2.tmp").arg(name).arg(QCoreApplication::applicationPid()));
    const QByteArray temporaryPath = QFile::encodeName(temporary);
    ::unlink(temporaryPath.constData());
    if (::symlink(relative.constData(), temporaryPath.constData()) != 0) {
        return systemError(QStringLiteral("Cannot create the link %1").arg(temporary));
    }
    // One rename replaces the link: readers see the old target or the new one, never none.
    const QByteArray finalPath = QFile::encodeName(QDir(root_).filePath(name));
    if (std::rename(temporaryPath.constData(), finalPath.constData()) != 0) {
        const QString error = systemError(QStringLiteral("Cannot switch %1").arg(name));
        ::unlink(temporaryPath.constData());
        return error;
    }
    // Flushes the root folder so the renamed link survives a crash.
    if (!syncDirectory(root_)) {
        return systemError(QStringLiteral("Cannot flush %1").arg(root_));
    }
    return std::nullopt;
}

std::variant<InstallLayout::Installed, QString> InstallLayout::install(
    const QString& archive, const QString& expectedVersion, const QString& target,
    const QString& runningDir, const StepHook& hook) const {
    // A hook that returns false stops the install at that step with the interrupted message. A
    // staging or version folder left behind is not named by either link, so prune removes it.
    const auto stopped = [&hook](InstallStep step) { return hook && !hook(step); };
    const QString interrupted = QStringLiteral("The installation was interrupted.");

    if (stopped(InstallStep::Unpack)) {
        return interrupted;
    }
    if (!QDir().mkpath(versionsDir())) {
        return QStringLiteral("Cannot create %1").arg(versionsDir());
    }
    // The staging name is hidden and made unique by the process id and 8 random hex digits, for
    // example ".staging-4121-0a3f9c7e"; mkdir creates no parents and fails if the path already
    // exists.
    const QString staging =
        QDir(versionsDir())
            .filePath(QStringLiteral(".staging-%1-%2")
                          .arg(QCoreApplication::applicationPid())
                          .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
    if (::mkdir(QFile::encodeName(staging).constData(), 0755) != 0) {
        return systemError(QStringLiteral("Cannot create %1").arg(staging));
    }
    // Removes the staging folder on failures up to the rename; after the rename, the placed
    // version folder is removed instead.
    const auto fail = [&staging](const QString& error) -> std::variant<Installed, QString> {
        QDir(staging).removeRecursively();
        return error;
    };
    if (auto error = unpackBundle(archive, staging)) {
        return fail(*error);
    }

    if (stopped(InstallStep::CheckManifest)) {
        return interrupted;
    }
    const auto manifest = readBundleManifest(staging);
    if (const auto* error = std::get_if<QString>(&manifest)) {
        return fail(*error);
    }
    const auto& found = std::get<BundleManifest>(manifest);
    // The bundle must name this product, the version the caller expected and this target, so a
    // bundle for another target is refused even when its archive is valid.
    if (found.product != QLatin1String("HELMBAY") || found.version != expectedVersion ||
        found.target != target) {
        return fail(QStringLiteral("The update bundle holds %1 %2 for %3, not HELMBAY %4 for %5.")
                        .arg(found.product, found.version, found.target, expectedVersion, target));
    }

    if (stopped(InstallStep::PlaceVersion)) {
        return interrupted;
    }
    // A free name beside the others; an existing version is never replaced in place.
    QString name = expectedVersion;
    // Picks the first unused name: "1.4.0", then "1.4.0~2", "1.4.0~3", and so on.
    for (int n = 2; QFileInfo::exists(QDir(versionsDir()).filePath(name)); ++n) {
        name = QStringLiteral("%1~%2").arg(expectedVersion).arg(n);
    }
    const QString versionDir = QDir(versionsDir()).filePath(name);
    // Staging sits inside versionsDir, so this rename stays on one filesystem and the folder
    // appears under its final name all at once.
    if (std::rename(QFile::encodeName(staging).constData(),
                    QFile::encodeName(versionDir).constData()) != 0) {
        return fail(systemError(QStringLiteral("Cannot place %1").arg(versionDir)));
    }
    if (!syncDirectory(versionsDir())) {
        const QString error = systemError(QStringLiteral("Cannot flush %1").arg(versionsDir()));
        QDir(versionDir).removeRecursively();
        return error;
    }

    if (stopped(InstallStep::KeepPrevious)) {
        return interrupted;
    }
    // An empty runningDir leaves previous as it is.
    if (!runningDir.isEmpty()) {
        if (auto error = pointLink(kPrevious, runningDir)) {
            QDir(versionDir).removeRecursively();
            return *error;
        }
    }

    if (stopped(InstallStep::SwitchCurrent)) {
        return interrupted;
    }
    // previous is switched before current, so when current changes, previous already names the
    // running version to go back to.
    if (auto error = pointLink(kCurrent, versionDir)) {
        QDir(versionDir).removeRecursively();
        return *error;
    }
    if (stopped(InstallStep::Done)) {
        return interrupted;
    }
    // The program path is built from the placed folder rather than through the current link.
    return Installed{QFileInfo(versionDir).canonicalFilePath(),
                     QDir(versionDir).filePath(kProgram)};
}

std::optional<QString> InstallLayout::makeCurrent(const QString& dir) const {
    if (auto error = pointLink(kCurrent, dir)) {
        return error;
    }
    // Removing previous removes only the link, not the version folder it named; a failed flush of
    // the root is ignored.
    QFile::remove(QDir(root_).filePath(kPrevious));
    syncDirectory(root_);
    return std::nullopt;
}

// Writes an empty ".started" file in the version folder; if the file cannot be created, the mark
// is simply absent.
void InstallLayout::markStarted(const QString& dir) const {
    QFile marker(QDir(dir).filePath(kStartedMarker));
    if (marker.open(QIODevice::WriteOnly)) {
        marker.close();
    }
}

bool InstallLayout::hasStarted(const QString& dir) const {
    return QFileInfo::exists(QDir(dir).filePath(kStartedMarker));
}

void InstallLayout::prune(const QString& keep) const {
    // A missing link resolves to an empty string, which is removed from the set so that it matches
    // nothing.
    QSet<QString> kept{currentDir(), previousDir(), QFileInfo(keep).canonicalFilePath()};
    kept.remove(QString());
    const QDir versions(versionsDir());
    for (const QFileInfo& entry : versions.entryInfoList(QDir::AllEntries | QDir::Hidden |
                                                         QDir::System | QDir::NoDotAndDotDot)) {
        // Every link inside versions is removed, and so is every entry whose canonical path is not
        // one of the kept ones, including staging folders from stopped installs.
        if (entry.isSymLink() || !kept.contains(entry.canonicalFilePath())) {
            removePath(entry.absoluteFilePath());
        }
    }
    const QDir downloads(downloadsDir());
    for (const QFileInfo& entry : downloads.entryInfoList(QDir::AllEntries | QDir::Hidden |
                                                          QDir::System | QDir::NoDotAndDotDot)) {
        // Every entry in downloads is removed.
        removePath(entry.absoluteFilePath());
    }
    const QDir root(root_);
    // Removes leftover temporary links from pointLink, named ".<link>.<pid>.tmp", from the root.
    for (const QFileInfo& entry : root.entryInfoList(
             {QStringLiteral(".*.tmp")}, QDir::AllEntries | QDir::Hidden | QDir::System)) {
        removePath(entry.absoluteFilePath());
    }
}

}  // namespace helmbay::updater
