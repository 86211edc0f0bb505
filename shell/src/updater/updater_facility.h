#pragma once

#include "bridge/command_bridge.h"
#include "updater/install_layout.h"
#include "updater/minisign.h"
#include "updater/update_feed.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <optional>

class QNetworkAccessManager;

namespace helmbay::updater {

class UpdateDownload;

struct UpdaterSettings {
    QString endpoint;        // the feed's URL, placeholders allowed
    QUrl serviceOrigin;      // a test's loopback origin for loopback endpoints, or invalid
    QString target;          // "linux-x86_64"
    QString publicKey;       // the build's key setting (minisign public key, Base64)
    QString currentVersion;  // this program's version
    QString executablePath;  // this program's file, to find its installation
    qint64 maxBundleBytes = qint64{512} * 1024 * 1024;
    int defaultCheckTimeoutMs = 30'000;
};

// After an installed update: what the restart starts, and what to go back to if it fails.
struct PendingRestart {
    QString program;     // the installation's current program (the new version)
    QString newDir;      // the new version's directory
    QString runningDir;  // the version that installed it
    QString root;        // the installation
};

// The signed updater: updater.check, updater.download (progress as "updater://download-progress"
// events), updater.install and updater.download_and_install. Nothing is installed unless its
// minisign signature verified with the build's key and named the announced version; installing
// needs a per-user installation (InstallLayout) and never goes to an older or equal version.
class UpdaterFacility : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kProgressEvent = "updater://download-progress";

    UpdaterFacility(UpdaterSettings settings, bridge::CommandBridge* bridge, QObject* parent);
    ~UpdaterFacility() override;

    void registerOperations(bridge::CommandRouter& router);

    // Call once this version has shown its page: the installation then counts it as started and
    // drops versions it no longer needs.
    void confirmStarted();

    std::optional<PendingRestart> pendingRestart() const { return pendingRestart_; }

private:
    struct Held {
        UpdateOffer offer;
        QPointer<UpdateDownload> download;
        QString verifiedPath;
        bool busy = false;
    };

    FeedContext context() const;
    void check(const QJsonObject& args, const bridge::Responder& respond);
    void download(qint64 rid, bool thenInstall, const bridge::Responder& respond);
    void install(qint64 rid, const bridge::Responder& respond);
    std::optional<QString> installProblem() const;
    // Why a download or an install of this offer cannot start now, if it cannot.
    std::optional<QString> startProblem(const Held& held) const;
    Held* heldFor(const QJsonObject& args, const bridge::Responder& respond, qint64* rid);

    UpdaterSettings settings_;
    QPointer<bridge::CommandBridge> bridge_;
    QNetworkAccessManager* network_;
    std::optional<SemVer> current_;
    std::optional<PublicKey> key_;
    QString keyProblem_;
    std::optional<InstallLayout> layout_;
    QString runningDir_;
    QHash<qint64, Held> held_;
    qint64 nextRid_ = 1;
    bool confirmed_ = false;
    bool installing_ = false;
    std::optional<PendingRestart> pendingRestart_;
};

}  // namespace helmbay::updater
