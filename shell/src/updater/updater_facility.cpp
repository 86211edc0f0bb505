/*
 * Offers the updater to the command bridge as four operations: check, download, install, and
 * download_and_install. check fetches and reads the feed and keeps a newer offer in held_ under a
 * fresh rid, which the other operations take as their argument. download runs an UpdateDownload
 * for that offer and records the verified file's path. install hands the file to
 * InstallLayout::install on a pool thread and records a PendingRestart. A held entry's busy flag
 * keeps its job from being superseded, and installing_ blocks every download and install while one
 * install runs.
 */
#include "updater/updater_facility.h"

#include "facilities/url_scope.h"
#include "logging.h"
#include "updater/update_download.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThreadPool>
#include <QTimer>

#include <cmath>
#include <memory>

namespace helmbay::updater {

using bridge::Answer;
using bridge::ArgReader;
using bridge::Responder;

namespace {

// The shortest time between two Progress events.
constexpr qint64 kProgressIntervalMs = 100;
// Sent as the bundle type only when an install layout was found around the executable.
const QString kBundleType = QStringLiteral("tarball");

// An empty date or notes text goes to the caller as JSON null.
QJsonValue textOrNull(const QString& text) {
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

}  // namespace

UpdaterFacility::UpdaterFacility(UpdaterSettings settings, bridge::CommandBridge* bridge,
                                 QObject* parent)
    : QObject(parent),
      settings_(std::move(settings)),
      bridge_(bridge),
      network_(new QNetworkAccessManager(this)),
      current_(SemVer::parse(settings_.currentVersion)),
      layout_(InstallLayout::containing(settings_.executablePath)) {
    // Redirects are followed, except from https to http.
    network_->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    // A missing or unreadable key is recorded as keyProblem_ rather than stopping construction.
    // check still works; download and install report keyProblem_ through installProblem().
    if (settings_.publicKey.trimmed().isEmpty()) {
        keyProblem_ = QStringLiteral("This build carries no updater public key.");
    } else {
        auto key = parsePublicKey(settings_.publicKey.toUtf8());
        if (auto* parsed = std::get_if<PublicKey>(&key)) {
            key_ = *parsed;
        } else {
            keyProblem_ = std::get<QString>(key);
        }
    }
    if (layout_) {
        // runningDir_ is the parent of the directory that holds the resolved executable:
        // "/a/b/c/prog" gives "/a/b".
        QDir versionDir = QFileInfo(QFileInfo(settings_.executablePath).canonicalFilePath()).dir();
        versionDir.cdUp();
        runningDir_ = versionDir.absolutePath();
    }
}

UpdaterFacility::~UpdaterFacility() = default;

FeedContext UpdaterFacility::context() const {
    FeedContext context;
    // An unparsable own version becomes 0.0.0 here; check() refuses before sending it.
    context.currentVersion = current_.value_or(SemVer{});
    context.target = settings_.target;
    // The processor is everything after the first '-': "linux-x86_64" gives "x86_64", and "a-b-c"
    // gives "b-c".
    context.arch = settings_.target.section(QLatin1Char('-'), 1);
    context.bundleType = layout_ ? kBundleType : QString();
    return context;
}

void UpdaterFacility::registerOperations(bridge::CommandRouter& router) {
    router.add(QStringLiteral("updater.check"),
               [this](const QJsonObject& args, const Responder& respond) { check(args, respond); });
    // Builds the handler for the three operations that take a rid. It validates the rid first,
    // then either downloads (and then installs, if asked) or installs an already verified file.
    const auto withRid = [this](bool thenInstall, bool downloadFirst) {
        return
            [this, thenInstall, downloadFirst](const QJsonObject& args, const Responder& respond) {
                qint64 rid = 0;
                if (heldFor(args, respond, &rid) == nullptr) {
                    return;
                }
                if (downloadFirst) {
                    download(rid, thenInstall, respond);
                } else {
                    install(rid, respond);
                }
            };
    };
    router.add(QStringLiteral("updater.download"), withRid(false, true));
    router.add(QStringLiteral("updater.install"), withRid(false, false));
    router.add(QStringLiteral("updater.download_and_install"), withRid(true, true));
}

UpdaterFacility::Held* UpdaterFacility::heldFor(const QJsonObject& args, const Responder& respond,
                                                qint64* rid) {
    // The id of an update a check answered: a positive integer.
    const QJsonValue raw = args.value(QStringLiteral("rid"));
    const double number = raw.toDouble();
    // The rid must be a JSON number that is a whole number from 1 to 9e15, which stays within the
    // range doubles hold exactly. 3.5, 0 and the text "3" are rejected.
    if (!raw.isDouble() || number < 1 || number > 9.0e15 || std::floor(number) != number) {
        respond(Answer::error(QStringLiteral("Invalid argument rid: expected integer")));
        return nullptr;
    }
    const auto value = std::optional(static_cast<qint64>(number));
    auto it = held_.find(*value);
    if (it == held_.end()) {
        respond(Answer::error(
            QStringLiteral("No update with id %1 is held; check again.").arg(*value)));
        return nullptr;
    }
    *rid = *value;
    return &it.value();
}

void UpdaterFacility::check(const QJsonObject& args, const Responder& respond) {
    ArgReader reader(args);
    // The timeout is optional, from 1 to 600000 ms; without it defaultCheckTimeoutMs applies.
    const auto timeout = reader.optionalInteger(QStringLiteral("timeout"), 1, 600'000);
    if (reader.failed()) {
        respond(Answer::error(reader.error()));
        return;
    }
    if (!current_) {
        respond(Answer::error(QStringLiteral("This program's version %1 is not a semantic version.")
                                  .arg(settings_.currentVersion)));
        return;
    }
    const FeedContext feedContext = context();
    const QUrl url(facilities::withServiceOrigin(expandEndpoint(settings_.endpoint, feedContext),
                                                 settings_.serviceOrigin),
                   QUrl::StrictMode);
    if (!url.isValid() ||
        (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http"))) {
        respond(Answer::error(QStringLiteral("The update endpoint %1 is not an http or https URL.")
                                  .arg(settings_.endpoint)));
        return;
    }
    QNetworkRequest request(url);
    request.setRawHeader("Accept", "application/json");
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    QNetworkReply* reply = network_->get(request);

    // The whole check, not only a pause in the transfer, is limited.
    auto* limit = new QTimer(reply);
    limit->setSingleShot(true);
    // abort() appears only as a network error. These shared flags let the finished handler tell a
    // timeout or an oversize answer from other failures.
    auto timedOut = std::make_shared<bool>(false);
    connect(limit, &QTimer::timeout, reply, [reply, timedOut] {
        *timedOut = true;
        reply->abort();
    });
    limit->start(static_cast<int>(timeout.value_or(settings_.defaultCheckTimeoutMs)));
    auto tooLarge = std::make_shared<bool>(false);
    // An answer is abandoned as soon as its buffered bytes pass the limit. readFeed checks the
    // size again on the full body.
    connect(reply, &QNetworkReply::readyRead, reply, [reply, tooLarge] {
        if (reply->bytesAvailable() > kMaxFeedBytes) {
            *tooLarge = true;
            reply->abort();
        }
    });
    // The interval is read back so the timeout message shows the value actually used.
    const int timeoutMs = limit->interval();
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, respond, feedContext, timedOut, tooLarge, timeoutMs] {
                reply->deleteLater();
                if (*timedOut) {
                    respond(Answer::error(
                        QStringLiteral("The update check timed out after %1 ms.").arg(timeoutMs)));
                    return;
                }
                if (*tooLarge) {
                    respond(Answer::error(
                        QStringLiteral("the update endpoint's answer is larger than %1 bytes")
                            .arg(kMaxFeedBytes)));
                    return;
                }
                const int status =
                    reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                // Status 0 means no HTTP answer arrived at all.
                if (status == 0) {
                    respond(Answer::error(QStringLiteral("Could not reach the update endpoint: %1")
                                              .arg(reply->errorString())));
                    return;
                }
                const FeedOutcome outcome = readFeed(status, reply->readAll(), feedContext);
                if (const auto* error = std::get_if<QString>(&outcome)) {
                    qCInfo(appLib).noquote() << "updater: check failed:" << *error;
                    respond(Answer::error(*error));
                    return;
                }
                const auto& offer = std::get<std::optional<UpdateOffer>>(outcome);
                if (!offer) {
                    respond(Answer::result());
                    return;
                }
                // Each offer gets a new rid, so a rid from an earlier check stays unique.
                const qint64 rid = nextRid_++;
                // A new check supersedes the offers before it (and their downloaded files).
                for (auto it = held_.begin(); it != held_.end();) {
                    // Busy entries are kept, so a running download or install keeps its entry and
                    // can report its result.
                    if (!it->busy) {
                        if (!it->verifiedPath.isEmpty()) {
                            QFile::remove(it->verifiedPath);
                        }
                        it = held_.erase(it);
                    } else {
                        ++it;
                    }
                }
                // The new entry has no job and no verified file yet, and is not busy.
                held_.insert(rid, Held{*offer, {}, {}, false});
                respond(Answer::result(QJsonObject{
                    {QStringLiteral("rid"), rid},
                    {QStringLiteral("version"), offer->version},
                    {QStringLiteral("currentVersion"), settings_.currentVersion},
                    {QStringLiteral("date"), textOrNull(offer->pubDate)},
                    {QStringLiteral("body"), textOrNull(offer->notes)},
                    {QStringLiteral("rawJson"), offer->raw},
                }));
            });
}

// A key problem is reported before a missing install layout.
std::optional<QString> UpdaterFacility::installProblem() const {
    if (!key_) {
        return keyProblem_;
    }
    if (!layout_) {
        return QStringLiteral(
            "This copy of HELMBAY does not run from a per-user installation, so it cannot "
            "update itself. Install a release bundle to receive updates.");
    }
    return std::nullopt;
}

std::optional<QString> UpdaterFacility::startProblem(const Held& held) const {
    if (auto problem = installProblem()) {
        return problem;
    }
    // installing_ applies across all offers, so nothing starts while any install runs.
    if (held.busy || installing_) {
        return QStringLiteral("This update is being downloaded or installed.");
    }
    return std::nullopt;
}

void UpdaterFacility::download(qint64 rid, bool thenInstall, const Responder& respond) {
    // heldFor() has already found this rid, so operator[] finds the existing entry and adds none.
    Held& held = held_[rid];
    if (auto problem = startProblem(held)) {
        respond(Answer::error(*problem));
        return;
    }
    const QString downloads = layout_->downloadsDir();
    if (!QDir().mkpath(downloads)) {
        respond(Answer::error(QStringLiteral("Cannot create %1").arg(downloads)));
        return;
    }
    // The downloads directory is made readable, writable and searchable by its owner only.
    QFile::setPermissions(downloads,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // A file verified earlier for this offer is removed before it is downloaded again.
    if (!held.verifiedPath.isEmpty()) {
        QFile::remove(held.verifiedPath);
        held.verifiedPath.clear();
    }
    UpdateDownload::Request request;
    request.url = held.offer.url;
    request.signature = held.offer.signature;
    request.announcedVersion = held.offer.version;
    // One file per offer: a second check of the same release never touches this one's file.
    request.finalPath = QDir(downloads).filePath(QStringLiteral("helmbay-%1-%2.%3.tar.gz")
                                                     .arg(held.offer.version, settings_.target)
                                                     .arg(rid));
    request.maxBytes = settings_.maxBundleBytes;
    auto* job = new UpdateDownload(network_, *key_, request, this);
    held.download = job;
    held.busy = true;

    // Without a bridge, events are dropped silently; the responder still gets the result.
    const auto sendEvent = [this, rid](const QString& event, const QJsonObject& data) {
        if (!bridge_) {
            return;
        }
        QJsonObject payload{{QStringLiteral("rid"), rid}, {QStringLiteral("event"), event}};
        if (!data.isEmpty()) {
            payload.insert(QStringLiteral("data"), data);
        }
        bridge_->emitEvent(QString::fromLatin1(kProgressEvent), payload);
    };
    // Progress travels in batches: at most one event per interval, none lost.
    auto pending = std::make_shared<qint64>(0);
    auto clock = std::make_shared<QElapsedTimer>();
    const auto flush = [sendEvent, pending, clock] {
        if (*pending > 0) {
            sendEvent(QStringLiteral("Progress"), {{QStringLiteral("chunkLength"), *pending}});
            *pending = 0;
        }
        clock->restart();
    };
    connect(job, &UpdateDownload::started, this, [sendEvent, clock](qint64 length) {
        QJsonObject data;
        if (length >= 0) {
            data.insert(QStringLiteral("contentLength"), length);
        }
        sendEvent(QStringLiteral("Started"), data);
        clock->start();
    });
    // Chunks are added to pending and sent once at least 100 ms have passed since the last event.
    // For example, 1000-byte chunks at 40, 80 and 120 ms after Started give one event of 3000 at
    // 120 ms.
    connect(job, &UpdateDownload::progress, this, [pending, clock, flush](qint64 chunk) {
        *pending += chunk;
        if (clock->elapsed() >= kProgressIntervalMs) {
            flush();
        }
    });
    // Bytes still batched are sent before Finished, so the Progress events add up to the full
    // size.
    connect(job, &UpdateDownload::received, this, [sendEvent, flush] {
        flush();
        sendEvent(QStringLiteral("Finished"), {});
    });
    // The job is deleted after its last signal. If the entry no longer exists, any file is removed
    // and the caller is told the update was dropped.
    connect(job, &UpdateDownload::finished, this,
            [this, rid, job, respond, thenInstall](bool success, const QString& path,
                                                   const QString& error) {
                job->deleteLater();
                auto it = held_.find(rid);
                if (it == held_.end()) {
                    QFile::remove(path);
                    respond(Answer::error(QStringLiteral("The update was dropped.")));
                    return;
                }
                it->busy = false;
                if (!success) {
                    qCInfo(appLib).noquote() << "updater: download failed:" << error;
                    respond(Answer::error(error));
                    return;
                }
                qCInfo(appLib).noquote() << "updater: verified" << it->offer.version;
                it->verifiedPath = path;
                // busy was cleared above, so install() passes startProblem() and answers through
                // the same responder.
                if (thenInstall) {
                    install(rid, respond);
                } else {
                    respond(Answer::result());
                }
            });
    job->start();
}

void UpdaterFacility::install(qint64 rid, const Responder& respond) {
    Held& held = held_[rid];
    if (auto problem = startProblem(held)) {
        respond(Answer::error(*problem));
        return;
    }
    // The verified file must still exist on disk, not only be recorded.
    if (held.verifiedPath.isEmpty() || !QFileInfo::exists(held.verifiedPath)) {
        respond(Answer::error(
            QStringLiteral("The update has not been downloaded and verified; download it first.")));
        return;
    }
    const auto version = SemVer::parse(held.offer.version);
    // The version is checked again at install time, so only a newer release is installed.
    if (!version || !current_ || *version <= *current_) {
        respond(Answer::error(QStringLiteral("Refusing to install %1: it is not newer than the "
                                             "running version %2.")
                                  .arg(held.offer.version, settings_.currentVersion)));
        return;
    }
    installing_ = true;
    held.busy = true;
    QPointer<UpdaterFacility> self(this);
    // Copies are captured so the pool thread never touches the facility.
    const InstallLayout layout = *layout_;
    const QString archive = held.verifiedPath;
    const QString target = settings_.target;
    const QString runningDir = runningDir_;
    const QString versionText = held.offer.version;
    QThreadPool::globalInstance()->start(
        [self, layout, archive, versionText, target, runningDir, rid, respond] {
            auto outcome = layout.install(archive, versionText, target, runningDir);
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, layout, archive, runningDir, rid, respond, outcome = std::move(outcome)] {
                    // The archive is removed on success and failure alike, even when the facility
                    // is gone.
                    QFile::remove(archive);
                    if (!self) {
                        return;
                    }
                    self->installing_ = false;
                    // The entry may be gone by now; busy and the verified path are cleared only if
                    // it still exists.
                    auto it = self->held_.find(rid);
                    if (it != self->held_.end()) {
                        it->busy = false;
                        it->verifiedPath.clear();
                    }
                    if (const auto* error = std::get_if<QString>(&outcome)) {
                        qCInfo(appLib).noquote() << "updater: install failed:" << *error;
                        respond(Answer::error(*error));
                        return;
                    }
                    const auto& installed = std::get<InstallLayout::Installed>(outcome);
                    qCInfo(appLib).noquote() << "updater: installed" << installed.versionDir;
                    // The restart target is recorded, and the reply is sent only after the install
                    // succeeded.
                    self->pendingRestart_ = PendingRestart{
                        layout.currentProgram(), installed.versionDir, runningDir, layout.root()};
                    respond(Answer::result());
                },
                Qt::QueuedConnection);
        });
}

// Runs at most once, and only when an install layout was found. It marks the running version
// directory as started, then prunes the layout relative to it.
void UpdaterFacility::confirmStarted() {
    if (!layout_ || confirmed_) {
        return;
    }
    confirmed_ = true;
    layout_->markStarted(runningDir_);
    layout_->prune(runningDir_);
}

}  // namespace helmbay::updater
