#pragma once

#include "bridge/command_router.h"
#include "package_channel/arch_release.h"

#include <QObject>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace helmbay::package_channel {

struct ChannelSettings {
    QString releaseServerUrl;  // the feed is RELEASE_SERVER_URL/latest-arch.json
    QString currentVersion;
    // The user's Downloads folder; an empty text when the system reports none.
    std::function<QString()> downloadsDir;
    int timeoutMs = 120'000;
    // Set when the program ends: transfers still running stop at once.
    std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
};

struct ChannelError {
    QString message;
};

// The Linux package update channel: check_arch_update reports a newer package of the feed, and
// download_arch_update puts the verified package (size and SHA-256 from the feed) into the
// Downloads folder under its own name. Nothing downloaded is ever opened or run: installing the
// package is left to the operator's package manager.
//
// Both functions block (network and disk) and run on worker threads.
std::variant<std::optional<ArchRelease>, ChannelError> checkArchUpdate(
    const ChannelSettings& settings);
std::variant<QString, ChannelError> downloadArchUpdate(const ChannelSettings& settings,
                                                       const QString& version);

// Checks a file against a release: its length and SHA-256 digest, read in 64 KiB blocks.
std::optional<ChannelError> verifyPackageFile(const QString& path, const ArchRelease& release);

// The two commands on the bridge, each call on a worker thread of its own pool.
class PackageChannel : public QObject {
    Q_OBJECT
public:
    PackageChannel(ChannelSettings settings, QObject* parent);
    ~PackageChannel() override;

    void registerCommands(bridge::CommandRouter& router);

    // The Downloads folder the system reports (QStandardPaths).
    static QString systemDownloadsDir();

private:
    ChannelSettings settings_;
    QThreadPool pool_;
};

}  // namespace helmbay::package_channel
