/*
 * Implements the two update commands on top of BlockingHttp. Both first fetch and check the feed
 * at releaseServerUrl/latest-arch.json. The check compares the feed's version with the running
 * one. The download requires the version the caller names, streams the package into a pid-named
 * .part file, verifies its size and SHA-256, and then moves it to its final name without replacing
 * anything. PackageChannel registers both commands on the router, runs each call on its pool with
 * a copy of the settings, and posts the answers back through the application's event loop.
 */
#include "package_channel/package_channel.h"

#include "package_channel/blocking_http.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QPointer>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace helmbay::package_channel {

using bridge::Answer;
using bridge::ArgReader;
using bridge::Responder;

namespace {

// The feed is a small JSON text; a body past 1 MiB (1048576 bytes) is rejected rather than
// buffered.
constexpr qsizetype kMaxFeedBytes = 1024 * 1024;
constexpr qint64 kBlockBytes = 65536;

QString systemErrorText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

std::variant<ArchRelease, ChannelError> fetchRelease(const ChannelSettings& settings) {
    const QString prefix = QStringLiteral("Could not read the Arch update feed: ");
    QByteArray body;
    const BlockingHttp http(settings.timeoutMs, settings.cancelled);
    const HttpResult result =
        http.get(QUrl(settings.releaseServerUrl + QStringLiteral("/latest-arch.json")),
                 [&body](const QByteArray& chunk) {
                     body += chunk;
                     // The chunk that crosses the limit is still appended, so body can hold up to
                     // one chunk more than 1 MiB when the transfer stops.
                     return body.size() <= kMaxFeedBytes;
                 });
    // Only the size limit above makes the receiver stop, so this case is reported before the
    // transfer's own error text.
    if (result.stopped) {
        return ChannelError{prefix +
                            QStringLiteral("the feed is larger than %1 bytes").arg(kMaxFeedBytes)};
    }
    if (!result.error.isEmpty()) {
        return ChannelError{prefix + result.error};
    }
    auto decoded = decodeArchRelease(body);
    if (const auto* error = std::get_if<QString>(&decoded)) {
        return ChannelError{prefix + *error};
    }
    const auto& release = std::get<ArchRelease>(decoded);
    if (!isValidArchRelease(release, settings.releaseServerUrl)) {
        return ChannelError{QStringLiteral("Invalid Arch update feed")};
    }
    return release;
}

// mkdir -p with mode 0777 before the user's mask; returns the system's error text.
std::optional<QString> makeDirectories(const QByteArray& path) {
    struct stat info {};
    // An existing path ends the recursion: a directory is accepted, and anything else reports
    // ENOTDIR's text.
    if (::stat(path.constData(), &info) == 0) {
        return S_ISDIR(info.st_mode) ? std::nullopt : std::optional(systemErrorText(ENOTDIR));
    }
    const qsizetype slash = path.lastIndexOf('/');
    // For a missing /a/b the parent /a is made first; for /a the slash sits at index 0, so no call
    // is made for the root.
    if (slash > 0) {
        if (auto error = makeDirectories(path.left(slash))) {
            return error;
        }
    }
    // EEXIST is accepted because another thread or process may create the same directory between
    // stat() and mkdir().
    if (::mkdir(path.constData(), 0777) != 0 && errno != EEXIST) {
        return systemErrorText(errno);
    }
    return std::nullopt;
}

// Moves from to to unless to exists (the existing file is never replaced).
int renameNoReplace(const QByteArray& from, const QByteArray& to) {
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    // EINVAL or ENOSYS mean the flag is not supported; any other error, EEXIST included, is final.
    if (errno != EINVAL && errno != ENOSYS) {
        return errno;
    }
    // A file system without the flag: a hard link fails just the same when to exists.
    if (::link(from.constData(), to.constData()) != 0) {
        return errno;
    }
    ::unlink(from.constData());
    return 0;
}

}  // namespace

std::optional<ChannelError> verifyPackageFile(const QString& path, const ArchRelease& release) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return ChannelError{systemErrorText(errno)};
    }
    QCryptographicHash digest(QCryptographicHash::Sha256);
    std::array<char, kBlockBytes> block{};
    std::uint64_t total = 0;
    for (;;) {
        const ssize_t got = ::read(fd, block.data(), block.size());
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            // errno is saved before close(), which may change it.
            const int error = errno;
            ::close(fd);
            return ChannelError{systemErrorText(error)};
        }
        if (got == 0) {
            break;
        }
        digest.addData(QByteArrayView(block.data(), got));
        total += static_cast<std::uint64_t>(got);
        // Reading stops as soon as the file passes the feed's length, so an oversized file is
        // never hashed in full.
        if (total > release.bytes) {
            ::close(fd);
            return ChannelError{QStringLiteral("Downloaded package exceeds expected size")};
        }
    }
    ::close(fd);
    // toHex() yields lower case, so the feed's digest is lowered before comparing, and an
    // upper-case feed entry still matches.
    if (total != release.bytes ||
        QString::fromLatin1(digest.result().toHex()) != release.sha256.toLower()) {
        return ChannelError{
            QStringLiteral("Downloaded package checksum does not match the release feed")};
    }
    return std::nullopt;
}

std::variant<std::optional<ArchRelease>, ChannelError> checkArchUpdate(
    const ChannelSettings& settings) {
    auto fetched = fetchRelease(settings);
    if (auto* error = std::get_if<ChannelError>(&fetched)) {
        return *error;
    }
    const auto& release = std::get<ArchRelease>(fetched);
    // Only a strictly newer version is offered: a feed at 1.10 against a current 1.9 is newer,
    // while 1.2 against 1.2 gives an empty optional.
    if (compareVersionParts(release.version, settings.currentVersion) > 0) {
        return std::optional(release);
    }
    return std::optional<ArchRelease>();
}

std::variant<QString, ChannelError> downloadArchUpdate(const ChannelSettings& settings,
                                                       const QString& version) {
    // The feed is fetched again, and the version test below turns a feed that moved on since the
    // check into an error instead of a download of something other than what was asked.
    auto fetched = fetchRelease(settings);
    if (auto* error = std::get_if<ChannelError>(&fetched)) {
        return *error;
    }
    const auto& release = std::get<ArchRelease>(fetched);
    if (release.version != version) {
        return ChannelError{QStringLiteral("The available version changed. Check again.")};
    }
    // downloadsDir may be unset; that counts the same as an empty answer.
    const QString downloads = settings.downloadsDir ? settings.downloadsDir() : QString();
    if (downloads.isEmpty()) {
        return ChannelError{QStringLiteral("Downloads directory is unavailable")};
    }
    if (auto error = makeDirectories(QFile::encodeName(downloads))) {
        return ChannelError{*error};
    }
    const QString finalPath = downloads + QLatin1Char('/') + release.filename;
    const QByteArray finalName = QFile::encodeName(finalPath);
    struct stat existing {};
    // A file already at the final name is never overwritten: if it matches the feed's size and
    // digest it is the answer, otherwise the call fails.
    if (::lstat(finalName.constData(), &existing) == 0) {
        if (!verifyPackageFile(finalPath, release)) {
            return finalPath;
        }
        return ChannelError{
            QStringLiteral("A different file with this package name already exists in Downloads")};
    }

    // The pid keeps downloads from separate program instances apart (for example name.4242.part),
    // and O_EXCL makes a second download to the same partial name in this process fail instead of
    // sharing the file.
    const QString partialPath =
        QStringLiteral("%1.%2.part").arg(finalPath).arg(QCoreApplication::applicationPid());
    const QByteArray partialName = QFile::encodeName(partialPath);
    const int fd = ::open(partialName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        return ChannelError{systemErrorText(errno)};
    }
    const auto failWith = [&partialName](const QString& message) {
        ::unlink(partialName.constData());
        return ChannelError{message};
    };

    std::uint64_t copied = 0;
    int writeError = 0;
    bool oversize = false;
    const BlockingHttp http(settings.timeoutMs, settings.cancelled);
    const HttpResult result = http.get(QUrl(release.url), [&](const QByteArray& chunk) {
        // More than announced cannot be right: stop instead of filling the disk.
        if (copied + static_cast<std::uint64_t>(chunk.size()) > release.bytes) {
            oversize = true;
            return false;
        }
        // write() may accept only part of a chunk, so the loop resumes at done until the whole
        // chunk is written, retrying on EINTR.
        for (qsizetype done = 0; done < chunk.size();) {
            const ssize_t put = ::write(fd, chunk.constData() + done,
                                        static_cast<std::size_t>(chunk.size() - done));
            if (put < 0) {
                if (errno == EINTR) {
                    continue;
                }
                writeError = errno;
                return false;
            }
            done += put;
        }
        copied += static_cast<std::uint64_t>(chunk.size());
        return true;
    });
    // fsync makes the bytes reach the disk before the file is hashed and renamed; only the first
    // of the write, sync and close errors is kept.
    if (writeError == 0 && ::fsync(fd) != 0) {
        writeError = errno;
    }
    if (::close(fd) != 0 && writeError == 0) {
        writeError = errno;
    }
    if (writeError != 0) {
        return failWith(systemErrorText(writeError));
    }
    // A stop by the receiver (oversize or a write error) has its own message, so only errors the
    // receiver did not cause end here, cancel and timeout included.
    if (!result.stopped && !result.error.isEmpty()) {
        return failWith(QStringLiteral("Could not download the Arch package: ") + result.error);
    }
    // copied != release.bytes catches a body that ended short without any error, for example 900
    // of 1000 bytes.
    if (oversize || copied != release.bytes) {
        return failWith(QStringLiteral("Downloaded package size does not match the release feed"));
    }
    // The written file is read back and hashed against the feed's SHA-256, because a matching size
    // alone is not enough.
    if (auto error = verifyPackageFile(partialPath, release)) {
        return failWith(error->message);
    }
    // A file that appeared at the final name during the download makes the move fail instead of
    // being replaced.
    if (const int error = renameNoReplace(partialName, finalName); error != 0) {
        return failWith(systemErrorText(error));
    }
    return QFile::decodeName(finalName);
}

PackageChannel::PackageChannel(ChannelSettings settings, QObject* parent)
    : QObject(parent), settings_(std::move(settings)) {
    // Calls do not wait for each other; a slow download holds only its own thread.
    pool_.setMaxThreadCount(16);
}

PackageChannel::~PackageChannel() {
    // Leaving the program does not wait for a download: it is stopped and its file removed.
    settings_.cancelled->store(true);
    // The flag is shared through the settings copied into the running tasks, so each BlockingHttp
    // sees it within 100 ms and aborts; waitForDone then waits for those tasks to clean up.
    pool_.waitForDone();
}

QString PackageChannel::systemDownloadsDir() {
    return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
}

void PackageChannel::registerCommands(bridge::CommandRouter& router) {
    // Answers go back on the thread of this object, where the bridge lives.
    const auto answerLater = [this](const Responder& respond) {
        // QPointer drops the answer if the channel is gone by the time the queued call runs.
        return [self = QPointer<PackageChannel>(this), respond](const Answer& answer) {
            // The call is queued on the application object, so respond runs on that object's
            // thread, not the worker's.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, respond, answer] {
                    if (self) {
                        respond(answer);
                    }
                },
                Qt::QueuedConnection);
        };
    };
    router.add(QStringLiteral("check_arch_update"),
               [this, answerLater](const QJsonObject&, const Responder& respond) {
                   // Each task gets its own copy of the settings; only the cancel flag stays
                   // shared through its shared_ptr.
                   const ChannelSettings settings = settings_;
                   pool_.start([settings, answer = answerLater(respond)] {
                       auto outcome = checkArchUpdate(settings);
                       if (auto* error = std::get_if<ChannelError>(&outcome)) {
                           answer(Answer::error(error->message));
                           return;
                       }
                       const auto& release = std::get<std::optional<ArchRelease>>(outcome);
                       answer(release ? Answer::result(release->toJson()) : Answer::result());
                   });
               });
    router.add(QStringLiteral("download_arch_update"),
               [this, answerLater](const QJsonObject& args, const Responder& respond) {
                   ArgReader reader(args);
                   const QString version = reader.string(QStringLiteral("version"));
                   // When the reader reports a failure, the answer goes out at once on the calling
                   // thread and no worker is started.
                   if (reader.failed()) {
                       respond(Answer::error(reader.error()));
                       return;
                   }
                   const ChannelSettings settings = settings_;
                   pool_.start([settings, version, answer = answerLater(respond)] {
                       auto outcome = downloadArchUpdate(settings, version);
                       if (auto* error = std::get_if<ChannelError>(&outcome)) {
                           answer(Answer::error(error->message));
                           return;
                       }
                       answer(Answer::result(std::get<QString>(outcome)));
                   });
               });
}

}  // namespace helmbay::package_channel
