/*
 * Tests the Arch package update channel against a local file server fixture that serves a release
 * feed and package bytes. checkArchUpdate reads the feed and offers a release only if it is newer
 * than currentVersion. downloadArchUpdate reads the feed again, requires the same version, and
 * writes the package into the Downloads folder only after its size and SHA-256 match the feed.
 * These calls block, so they run on a worker thread while the test thread serves the fixture. The
 * last test reaches the same calls through bridge commands.
 */
#include "package_channel/package_channel.h"
#include "bridge/command_router.h"
#include "file_server_fixture.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <thread>

namespace {

using helmbay::package_channel::ArchRelease;
using helmbay::package_channel::ChannelError;
using helmbay::package_channel::ChannelSettings;
using helmbay::package_channel::compareVersionParts;
using test_http::Body;

// Runs a blocking channel call on a worker thread while this thread serves the fixture.
template <typename Call>
auto offThread(Call call) {
    // The worker writes result, and this thread spins the fixture until the write is seen, with a
    // limit of 30000. The join comes before result is read, so the worker is finished with it.
    std::optional<decltype(call())> result;
    std::thread worker([&] { result = call(); });
    EXPECT_TRUE(test_http::spinUntil([&] { return result.has_value(); }, 30000));
    worker.join();
    return *result;
}

class PackageChannelTest : public ::testing::Test {
protected:
    PackageChannelTest() {
        // Every test starts from 0.1.35, so a feed of 0.1.36 or later counts as newer.
        settings_.releaseServerUrl = server_.origin() + QStringLiteral("/releases");
        settings_.currentVersion = QStringLiteral("0.1.35");
        // The folder is a callable, so a test can point it elsewhere, or at nothing, between
        // calls.
        settings_.downloadsDir = [this] { return downloads(); };
        settings_.timeoutMs = 10000;
    }

    QString downloads() const { return home_.filePath(QStringLiteral("Downloads")); }
    QByteArray packagePath(const QByteArray& version) const {
        // For 0.1.36 this is .../releases/...-v0.1.36/arch/...-0.1.36-1-x86_64.pkg.tar.zst under
        // the fixture, and publish puts the same path in the feed's url.
        return "/releases/releases/helmbay-v" + version + "/arch/helmbay-" + version +
               "-1-x86_64.pkg.tar.zst";
    }

    // Publishes a release of package bytes; feed members can be overridden.
    void publish(const QByteArray& version, const QByteArray& package, QJsonObject changes = {},
                 Body mode = Body::Whole, const QString& removed = {}) {
        // By default the feed describes the package exactly: its file name, a URL on the fixture's
        // own origin, the lower-case hex SHA-256 and the byte count.
        QJsonObject feed{
            {"version", QString::fromLatin1(version)},
            {"architecture", "x86_64"},
            {"filename",
             QStringLiteral("helmbay-%1-1-x86_64.pkg.tar.zst").arg(QString::fromLatin1(version))},
            {"url", server_.origin() + QString::fromLatin1(packagePath(version))},
            {"sha256", QString::fromLatin1(
                           QCryptographicHash::hash(package, QCryptographicHash::Sha256).toHex())},
            {"bytes", package.size()},
        };
        // Overrides replace members of the valid feed one by one; removing an empty name removes
        // nothing.
        for (auto it = changes.begin(); it != changes.end(); ++it) {
            feed.insert(it.key(), it.value());
        }
        feed.remove(removed);
        server_.set("/releases/latest-arch.json", {200, QJsonDocument(feed).toJson()});
        // mode sets how the fixture sends the body, in whole, cut short or without a length.
        server_.set(packagePath(version), {200, package, mode});
    }

    std::variant<std::optional<ArchRelease>, ChannelError> check() {
        return offThread([this] { return helmbay::package_channel::checkArchUpdate(settings_); });
    }
    std::variant<QString, ChannelError> download(const QString& version) {
        return offThread([this, version] {
            return helmbay::package_channel::downloadArchUpdate(settings_, version);
        });
    }
    static QString errorOf(const std::variant<QString, ChannelError>& outcome) {
        const auto* error = std::get_if<ChannelError>(&outcome);
        // Returns an empty string on success, so a comparison against an expected message fails
        // then.
        return error ? error->message : QString();
    }
    QStringList downloadsList() const {
        // Hidden files are listed too, so a leftover partial file cannot escape the empty-folder
        // checks.
        return QDir(downloads()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    QTemporaryDir home_;
    test_http::FileServer server_;
    ChannelSettings settings_;
    // 200002 bytes, more than the 64 KiB file-size limit used below.
    const QByteArray package_ = QByteArray(200000, 'p') + "kg";
};

TEST(ArchRelease, VersionPartsCompareAsNumbers) {
    const struct {
        const char* a;
        const char* b;
        int order;
    } cases[] = {{"0.1.35", "0.1.35", 0}, {"0.1.36", "0.1.35", 1},
                 {"0.2.0", "0.1.35", 1},  {"0.1.4", "0.1.35", -1},
                 {"1.2", "1.2.0", -1},    {"1.2.x", "1.2.0", 0},
                 {"1.x.0", "1.0.0", 0},   {"99999999999999999999.0", "0.0", 0}};
    for (const auto& c : cases) {
        // Parts compare as numbers, so "0.1.4" is older than "0.1.35" although "4" sorts after
        // "35" as text. A missing part orders first ("1.2" before "1.2.0"), and a part that is not
        // a number or overflows counts as 0, which makes "1.2.x" equal "1.2.0".
        EXPECT_EQ(compareVersionParts(QString::fromLatin1(c.a), QString::fromLatin1(c.b)), c.order)
            << c.a << " vs " << c.b;
    }
}

TEST_F(PackageChannelTest, CheckAnswersOnlyANewerRelease) {
    const struct {
        const char* version;
        bool offered;
    } cases[] = {{"0.1.35", false}, {"0.1.36", true}, {"0.2.0", true}, {"0.1.4", false}};
    for (const auto& c : cases) {
        // Each case publishes over the previous feed, and only a version strictly above 0.1.35 is
        // offered.
        publish(c.version, package_);
        const auto outcome = check();
        ASSERT_TRUE((std::holds_alternative<std::optional<ArchRelease>>(outcome))) << c.version;
        const auto& release = std::get<std::optional<ArchRelease>>(outcome);
        EXPECT_EQ(release.has_value(), c.offered) << c.version;
        if (release) {
            EXPECT_EQ(release->version, QString::fromLatin1(c.version));
            // The byte count comes back from the feed's bytes member, here the 200002 that publish
            // wrote.
            EXPECT_EQ(release->bytes, static_cast<std::uint64_t>(package_.size()));
        }
    }
}

TEST_F(PackageChannelTest, InvalidAndUnreadableFeeds) {
    // A member of the right JSON type that breaks a rule gives "Invalid"; a wrong type or a
    // missing member gives "Could not read". So -1, 1.5 and "12" count as unreadable, while
    // 524288001, one past 500 MiB (524288000), counts as invalid.
    const QString unreadable = QStringLiteral("Could not read the Arch update feed: ");
    const QString invalid = QStringLiteral("Invalid Arch update feed");
    const struct {
        const char* what;
        QJsonObject changes;
        QString error;
        QString removed = {};  // a member the feed leaves out
    } cases[] = {
        {"version 1.2", {{"version", "1.2"}}, invalid},
        {"version 1.2.3.4", {{"version", "1.2.3.4"}}, invalid},
        {"version 1.2.x", {{"version", "1.2.x"}}, invalid},
        {"another architecture", {{"architecture", "aarch64"}}, invalid},
        {"another file name", {{"filename", "helmbay.pkg.tar.zst"}}, invalid},
        {"a url on another host",
         {{"url",
           "https://evil.example/releases/helmbay-v0.1.36/arch/"
           "helmbay-0.1.36-1-x86_64.pkg.tar.zst"}},
         invalid},
        {"a short digest", {{"sha256", "abc"}}, invalid},
        {"a digest with a non-hex digit",
         {{"sha256", QString(63, QLatin1Char('a')) + "g"}},
         invalid},
        {"bytes 0", {{"bytes", 0}}, invalid},
        {"bytes 524288001", {{"bytes", 524288001}}, invalid},
        {"bytes negative", {{"bytes", -1}}, unreadable},
        {"bytes fractional", {{"bytes", 1.5}}, unreadable},
        {"bytes as text", {{"bytes", "12"}}, unreadable},
        {"sha256 missing", {}, unreadable, QStringLiteral("sha256")},
        {"version a number", {{"version", 36}}, unreadable},
    };
    for (const auto& c : cases) {
        publish("0.1.36", package_, c.changes, Body::Whole, c.removed);
        const auto outcome = check();
        ASSERT_TRUE(std::holds_alternative<ChannelError>(outcome)) << c.what;
        EXPECT_TRUE(std::get<ChannelError>(outcome).message.startsWith(c.error))
            << c.what << ": " << std::get<ChannelError>(outcome).message.toStdString();
    }
    // An error status is reported with its number after the unreadable prefix.
    for (int status : {404, 500}) {
        server_.set("/releases/latest-arch.json", {status, "{}"});
        const auto outcome = check();
        ASSERT_TRUE(std::holds_alternative<ChannelError>(outcome));
        EXPECT_TRUE(std::get<ChannelError>(outcome).message.startsWith(
            unreadable + "the server answered " + QString::number(status)));
    }
    // A body that is not JSON is unreadable too.
    server_.set("/releases/latest-arch.json", {200, "<html>"});
    EXPECT_TRUE(std::get<ChannelError>(check()).message.startsWith(unreadable));
}

TEST_F(PackageChannelTest, AGoodPackageLandsUnderItsNameAndIsFoundAgain) {
    publish("0.1.36", package_);
    const auto first = download(QStringLiteral("0.1.36"));
    ASSERT_TRUE(std::holds_alternative<QString>(first)) << errorOf(first).toStdString();
    const QString path = std::get<QString>(first);
    // The file takes the feed's filename directly inside the Downloads folder.
    EXPECT_EQ(path, downloads() + QStringLiteral("/helmbay-0.1.36-1-x86_64.pkg.tar.zst"));
    EXPECT_EQ(downloadsList(), QStringList{QStringLiteral("helmbay-0.1.36-1-x86_64.pkg.tar.zst")});
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    // umask can only be read by setting it, so it is set to 0 and at once restored. With a mask of
    // 022 the expected mode is 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
    EXPECT_EQ(server_.hits(packagePath("0.1.36")), 1);

    // The second call reads the feed again but finds the verified file.
    const auto second = download(QStringLiteral("0.1.36"));
    // The fixture served the package once, but the feed twice, so the second call read the feed
    // again and skipped the download after finding the file already there and matching.
    EXPECT_EQ(std::get<QString>(second), path);
    EXPECT_EQ(server_.hits(packagePath("0.1.36")), 1);
    EXPECT_EQ(server_.hits("/releases/latest-arch.json"), 2);

    // An upper-case digest in the feed verifies the same file.
    publish(
        "0.1.36", package_,
        {{"sha256",
          QString::fromLatin1(
              QCryptographicHash::hash(package_, QCryptographicHash::Sha256).toHex().toUpper())}});
    // The digest is compared without regard to case, so the same file still passes.
    EXPECT_EQ(std::get<QString>(download(QStringLiteral("0.1.36"))), path);
}

// After every failure no .part file is left and an existing file is never touched.
TEST_F(PackageChannelTest, FailuresLeaveNoPartFileAndNeverOverwrite) {
    // 64 'a' characters form a digest of valid shape that matches no package here.
    QByteArray otherDigest(64, 'a');
    const struct {
        const char* what;
        QJsonObject changes;
        Body mode;
        int status;
        QString error;
    } cases[] = {
        {"a byte more than the feed says",
         {{"bytes", 200001}},
         Body::Whole,
         200,
         QStringLiteral("Downloaded package size does not match the release feed")},
        {"a cut body",
         {},
         Body::Truncated,
         200,
         QStringLiteral("Could not download the Arch package: ")},
        {"no length and fewer bytes",
         {{"bytes", 300000}},
         Body::NoLength,
         200,
         QStringLiteral("Downloaded package size does not match the release feed")},
        {"a wrong digest",
         {{"sha256", QString::fromLatin1(otherDigest)}},
         Body::Whole,
         200,
         QStringLiteral("Downloaded package checksum does not match the release feed")},
        {"a missing package",
         {},
         Body::Whole,
         404,
         QStringLiteral("Could not download the Arch package: the server answered 404")},
    };
    for (const auto& c : cases) {
        publish("0.1.36", package_, c.changes, c.mode);
        // The package path then answers with this status instead of the bytes.
        if (c.status != 200) {
            server_.set(packagePath("0.1.36"), {c.status, "nope"});
        }
        const QString error = errorOf(download(QStringLiteral("0.1.36")));
        EXPECT_TRUE(error.startsWith(c.error)) << c.what << ": " << error.toStdString();
        // No case may leave any file, partial or complete, in the folder.
        EXPECT_EQ(downloadsList(), QStringList()) << c.what;
    }

    // A different file under the package's name stays as it is.
    QDir().mkpath(downloads());
    const QString existing = downloads() + QStringLiteral("/helmbay-0.1.36-1-x86_64.pkg.tar.zst");
    QFile file(existing);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("the operator's own file");
    file.close();
    publish("0.1.36", package_);
    EXPECT_EQ(
        errorOf(download(QStringLiteral("0.1.36"))),
        QStringLiteral("A different file with this package name already exists in Downloads"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("the operator's own file"));
    // The five failure cases made one package request each, and the existing-file case added none,
    // so the clash is found before any download starts.
    EXPECT_EQ(server_.hits(packagePath("0.1.36")), static_cast<int>(std::size(cases)));
    // A bigger file of that name fails on its size, before reading it all.
    file.close();
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(package_ + "and more");
    file.close();
    EXPECT_EQ(
        errorOf(download(QStringLiteral("0.1.36"))),
        QStringLiteral("A different file with this package name already exists in Downloads"));
}

// A disk that fills up part-way through the download. The process's file size limit stands in
// for it: the write past 64 KiB fails (with EFBIG rather than ENOSPC, through the same path), and
// nothing is left behind; once there is room again the same download lands.
TEST_F(PackageChannelTest, ADiskThatFillsUpLeavesNothingBehind) {
    publish("0.1.36", package_);
    QDir().mkpath(downloads());
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Past the limit the kernel sends SIGXFSZ, which would end the process; ignoring it makes the
    // write fail with EFBIG instead.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // The 200002-byte package cannot fit under 65536 bytes, so the write fails part-way.
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const auto full = download(QStringLiteral("0.1.36"));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    // The message is the system's own strerror text for EFBIG.
    EXPECT_EQ(errorOf(full), QString::fromLocal8Bit(std::strerror(EFBIG)));
    EXPECT_EQ(downloadsList(), QStringList());

    const auto roomAgain = download(QStringLiteral("0.1.36"));
    ASSERT_TRUE(std::holds_alternative<QString>(roomAgain)) << errorOf(roomAgain).toStdString();
    EXPECT_EQ(downloadsList(), QStringList{QStringLiteral("helmbay-0.1.36-1-x86_64.pkg.tar.zst")});
}

TEST_F(PackageChannelTest, VersionChangesAndMissingDownloadsFolder) {
    publish("0.1.37", package_);
    // The feed now names 0.1.37, so a request for 0.1.36 is refused rather than downloading
    // another version.
    EXPECT_EQ(errorOf(download(QStringLiteral("0.1.36"))),
              QStringLiteral("The available version changed. Check again."));
    settings_.downloadsDir = [] { return QString(); };
    EXPECT_EQ(errorOf(download(QStringLiteral("0.1.37"))),
              QStringLiteral("Downloads directory is unavailable"));
    // A file where the folder should be: the system's own words.
    QFile blocker(home_.filePath(QStringLiteral("NotAFolder")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    settings_.downloadsDir = [this] {
        return home_.filePath(QStringLiteral("NotAFolder/Downloads"));
    };
    // Creating the folder under a regular file fails, and the system's text for that failure,
    // ENOTDIR, becomes the message.
    EXPECT_EQ(errorOf(download(QStringLiteral("0.1.37"))), QStringLiteral("Not a directory"));
}

TEST_F(PackageChannelTest, CommandsAnswerOnTheBridgeThread) {
    helmbay::bridge::CommandRouter router;
    // The channel is built from the same settings_, so it uses the fixture server and the test's
    // Downloads folder.
    helmbay::package_channel::PackageChannel channel(settings_, nullptr);
    channel.registerCommands(router);
    publish("0.1.36", package_);
    std::optional<helmbay::bridge::Answer> checked;
    // Answers arrive through the callback, not before dispatch returns, so each one is awaited by
    // spinning the fixture.
    router.dispatch(QStringLiteral("check_arch_update"), QStringLiteral("{}"),
                    [&](const helmbay::bridge::Answer& a) { checked = a; });
    ASSERT_TRUE(test_http::spinUntil([&] { return checked.has_value(); }));
    ASSERT_TRUE(checked->ok);
    const QJsonObject release = checked->value.toObject();
    EXPECT_EQ(release.value(QStringLiteral("filename")),
              QStringLiteral("helmbay-0.1.36-1-x86_64.pkg.tar.zst"));
    // bytes reaches the bridge as a JSON number and reads back as the package's 200002.
    EXPECT_EQ(release.value(QStringLiteral("bytes")).toInteger(), package_.size());
    std::optional<helmbay::bridge::Answer> downloaded;
    router.dispatch(QStringLiteral("download_arch_update"),
                    QStringLiteral(R"({"version":"0.1.36"})"),
                    [&](const helmbay::bridge::Answer& a) { downloaded = a; });
    ASSERT_TRUE(test_http::spinUntil([&] { return downloaded.has_value(); }));
    EXPECT_EQ(downloaded->value.toString(),
              downloads() + QStringLiteral("/helmbay-0.1.36-1-x86_64.pkg.tar.zst"));
    std::optional<helmbay::bridge::Answer> bad;
    router.dispatch(QStringLiteral("download_arch_update"), QStringLiteral(R"({"version":1})"),
                    [&](const helmbay::bridge::Answer& a) { bad = a; });
    // A non-string version is refused by the argument check with this message.
    EXPECT_EQ(bad->errorMessage(), QStringLiteral("Invalid argument version: expected string"));
}

}  // namespace
