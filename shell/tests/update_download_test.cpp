/*
 * Tests the verified download of an update bundle and the updater facility reached through the
 * command bridge. Both run against a local HTTP file server and a temporary directory.
 * UpdateDownloadTest drives one UpdateDownload per run(), records its signals in a DownloadRun and
 * spins the event loop until finished. UpdaterFacilityTest lays out a fake installation of 0.1.35,
 * publishes feeds and bundles on the server, and calls the facility's operations by name. The
 * download tests then check which files remain on disk, and the facility tests also check
 * installed versions and the pending restart.
 */
#include "updater/update_download.h"
#include "file_server_fixture.h"
#include "signing_fixture.h"
#include "tar_fixture.h"
#include "updater/updater_facility.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

using helmbay::bridge::Answer;
using helmbay::updater::PublicKey;
using helmbay::updater::UpdateDownload;
using test_http::Body;
using test_signing::KeyPair;

// std::get throws if parsePublicKey returns its error alternative, so a bad fixture key fails the
// test at once.
PublicKey keyOf(const KeyPair& pair) {
    return std::get<PublicKey>(helmbay::updater::parsePublicKey(pair.publicKeyFile()));
}

QStringList filesIn(const QString& dir) {
    // Hidden files are listed too, so a leftover partial or temporary download whose name starts
    // with a dot still shows up in the checks that expect nothing to remain.
    return QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

struct DownloadRun {
    bool success = false;
    QString path;
    QString error;
    // -2 means started never fired. It is kept apart from -1, which the download reports when the
    // server sends no length.
    qint64 started = -2;  // -2: no Started
    // Sum of every progress amount. For a complete download it equals the body size, 40003 bytes
    // for the fixture bundle.
    qint64 progressed = 0;
    bool received = false;
};

class UpdateDownloadTest : public ::testing::Test {
protected:
    // Serves the answer at /bundle.tar.gz and downloads it once into the temporary directory under
    // a fixed final name. It then returns what the signals reported. The default limit, 1 << 20,
    // is 1048576 bytes, well above the 40003-byte bundle.
    DownloadRun run(const test_http::Answer& answer, const QByteArray& signature,
                    const QString& announced = QStringLiteral("0.1.36"),
                    qint64 maxBytes = 1 << 20) {
        server_.set("/bundle.tar.gz", answer);
        UpdateDownload::Request request;
        request.url = QUrl(server_.origin() + QStringLiteral("/bundle.tar.gz"));
        request.signature = signature;
        request.announcedVersion = announced;
        request.finalPath = dir_.filePath(QStringLiteral("helmbay-0.1.36.tar.gz"));
        request.maxBytes = maxBytes;
        UpdateDownload download(&network_, keyOf(signer_), request, nullptr);
        DownloadRun result;
        bool done = false;
        QObject::connect(&download, &UpdateDownload::started,
                         [&](qint64 n) { result.started = n; });
        QObject::connect(&download, &UpdateDownload::progress,
                         [&](qint64 n) { result.progressed += n; });
        QObject::connect(&download, &UpdateDownload::received, [&] { result.received = true; });
        QObject::connect(&download, &UpdateDownload::finished,
                         [&](bool ok, const QString& path, const QString& error) {
                             // finished must fire exactly once. A second call would overwrite the
                             // result the test inspects.
                             EXPECT_FALSE(done) << "finished twice";
                             done = true;
                             result.success = ok;
                             result.path = path;
                             result.error = error;
                         });
        download.start();
        // The signals arrive through the Qt event loop, so the loop is spun here until finished
        // has fired.
        EXPECT_TRUE(test_http::spinUntil([&] { return done; }));
        // The final state must agree with the reported outcome: Verified on success, Failed
        // otherwise.
        EXPECT_EQ(download.state(),
                  result.success ? UpdateDownload::State::Verified : UpdateDownload::State::Failed);
        return result;
    }

    // 40000 bytes of 'b' plus "end", so the body spans many reads and progress arrives in several
    // parts.
    const QByteArray bundle_ = QByteArray(40000, 'b') + "end";
    // Each test gets a fresh key pair. Signatures from an impostor pair therefore never match this
    // key.
    KeyPair signer_ = KeyPair::generate();
    test_http::FileServer server_;
    QNetworkAccessManager network_;
    QTemporaryDir dir_;
};

TEST_F(UpdateDownloadTest, AVerifiedDownloadGetsItsNameAndReportsProgress) {
    // The three body modes share one fixture. Each later run writes the same final name, so the
    // check that exactly one file exists also shows that nothing is left beside it.
    for (Body mode : {Body::Whole, Body::NoLength, Body::Slow}) {
        const DownloadRun result =
            run({200, bundle_, mode}, signer_.feedSignature(bundle_, QStringLiteral("0.1.36")));
        ASSERT_TRUE(result.success) << result.error.toStdString();
        EXPECT_EQ(result.path, dir_.filePath(QStringLiteral("helmbay-0.1.36.tar.gz")));
        // Without a Content-Length the started signal carries -1. Otherwise it carries the full
        // size.
        EXPECT_EQ(result.started, mode == Body::NoLength ? -1 : bundle_.size());
        EXPECT_EQ(result.progressed, bundle_.size());
        EXPECT_TRUE(result.received);
        EXPECT_EQ(filesIn(dir_.path()), QStringList{QStringLiteral("helmbay-0.1.36.tar.gz")});
        QFile file(result.path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), bundle_);
    }
}

// Every forged or broken download ends in an error and leaves no file at all.
TEST_F(UpdateDownloadTest, ForgedOrBrokenDownloadsLeaveNothing) {
    const KeyPair impostor = KeyPair::generate();
    const QByteArray good = signer_.feedSignature(bundle_, QStringLiteral("0.1.36"));
    QByteArray edited = bundle_;
    // Changes one 'b' byte, so the size stays the same and only the signature check can catch the
    // edit.
    edited[100] = 'X';
    const struct {
        const char* what;
        test_http::Answer answer;
        QByteArray signature;
        qint64 maxBytes;
        const char* error;
    } cases[] = {
        {"a wrong key",
         {200, bundle_},
         impostor.feedSignature(bundle_, QStringLiteral("0.1.36")),
         1 << 20,
         "signed with another key"},
        {"another version",
         {200, bundle_},
         signer_.feedSignature(bundle_, QStringLiteral("0.1.37")),
         1 << 20,
         "was signed for version 0.1.37 but the update endpoint announced version 0.1.36"},
        {"an edited bundle", {200, edited}, good, 1 << 20, "does not match the downloaded file"},
        {"an edited trusted comment",
         {200, bundle_},
         signer_.sign(bundle_, "version:0.1.36")
             .replace("version:0.1.36", "version:0.1.37")
             .toBase64(),
         1 << 20,
         "was altered"},
        {"a truncated body", {200, bundle_, Body::Truncated}, good, 1 << 20, "download"},
        {"a byte more than was signed",
         {200, bundle_ + "!"},
         good,
         1 << 20,
         "does not match the downloaded file"},
        {"an oversized body", {200, bundle_}, good, 1000, "larger than the limit of 1000 bytes"},
        {"an oversized body without a length",
         {200, bundle_, Body::NoLength},
         good,
         1000,
         "larger than the limit of 1000 bytes"},
        {"a missing file", {404, "gone"}, good, 1 << 20, "the server answered 404"},
        {"a server error", {500, "oops"}, good, 1 << 20, "the server answered 500"},
        {"a signature that is not one",
         {200, bundle_},
         "bm90IGEgc2lnbmF0dXJl",
         1 << 20,
         "not a minisign signature"},
    };
    for (const auto& c : cases) {
        // Errors are matched by substring, and after each case the directory must hold no file at
        // all, not even a partial one.
        const DownloadRun result = run(c.answer, c.signature, QStringLiteral("0.1.36"), c.maxBytes);
        EXPECT_FALSE(result.success) << c.what;
        EXPECT_TRUE(result.error.contains(QLatin1String(c.error)))
            << c.what << ": " << result.error.toStdString();
        EXPECT_EQ(filesIn(dir_.path()), QStringList()) << c.what;
    }
}

// The facility as the Deck UI reaches it, with an installation of 0.1.35 in a temporary home.
class UpdaterFacilityTest : public ::testing::Test {
protected:
    // Members are built before this body runs, so dir_ already exists. The installation is
    // root/versions/0.1.35 with an executable bin/helmbay and a bundle.json manifest. root/current
    // is a relative symbolic link to that version.
    UpdaterFacilityTest() {
        const QString versionDir = root() + QStringLiteral("/versions/0.1.35");
        QDir().mkpath(versionDir + QStringLiteral("/bin"));
        program_ = versionDir + QStringLiteral("/bin/helmbay");
        test_tar::write(program_, "#!/bin/sh\n");
        QFile::setPermissions(program_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        test_tar::write(versionDir + QStringLiteral("/bundle.json"),
                        R"({"product":"HELMBAY","version":"0.1.35","target":"linux-x86_64"})");
        QFile::link(QStringLiteral("versions/0.1.35"), root() + QStringLiteral("/current"));
        bundle_ = test_tar::bundle("0.1.36");
    }

    QString root() const { return dir_.path() + QStringLiteral("/helmbay"); }

    std::unique_ptr<helmbay::updater::UpdaterFacility> facility(bool installed = true) {
        helmbay::updater::UpdaterSettings settings;
        settings.endpoint = server_.origin() + QStringLiteral("/latest-{{target}}.json");
        settings.target = QStringLiteral("linux-x86_64");
        // The key setting is the public-key file text Base64-encoded once more, not the raw key.
        settings.publicKey = QString::fromLatin1(signer_.publicKeyFile().toBase64());
        settings.currentVersion = QStringLiteral("0.1.35");
        // When not installed, the executable path points under dir/x. That path is never created
        // and lies outside root.
        settings.executablePath = installed ? program_ : dir_.path() + QStringLiteral("/x/helmbay");
        auto updater =
            std::make_unique<helmbay::updater::UpdaterFacility>(settings, &bridge_, nullptr);
        // The operations must be registered on the router before call() can dispatch updater.*
        // names.
        updater->registerOperations(bridge_.router());
        return updater;
    }

    // Serves the fixture bundle and a feed for linux-x86_64 that points at it on this server. The
    // feed path matches the endpoint template once {{target}} is filled in.
    void publish(const QByteArray& version, const QByteArray& signature) {
        server_.set("/bundle.tar.gz", {200, bundle_});
        server_.set("/latest-linux-x86_64.json",
                    {200, R"({"version":")" + version + R"(","notes":"Notes.","platforms":{
                        "linux-x86_64":{"url":")" +
                              server_.origin().toUtf8() + R"(/bundle.tar.gz","signature":")" +
                              signature + "\"}}}"});
    }

    // Sends the arguments as JSON text and spins until the callback answers. If no answer arrives,
    // it returns an error so the following assertions fail readably.
    Answer call(const QString& name, const QJsonObject& args = {}) {
        std::optional<Answer> answer;
        bridge_.router().dispatch(name, QString::fromUtf8(QJsonDocument(args).toJson()),
                                  [&answer](const Answer& a) { answer = a; });
        EXPECT_TRUE(test_http::spinUntil([&] { return answer.has_value(); })) << name.toStdString();
        return answer.value_or(Answer::error(QStringLiteral("no answer")));
    }

    QTemporaryDir dir_;
    QString program_;
    QByteArray bundle_;
    KeyPair signer_ = KeyPair::generate();
    test_http::FileServer server_;
    helmbay::bridge::CommandBridge bridge_{nullptr};
};

TEST_F(UpdaterFacilityTest, ChecksDownloadsAndInstallsAVerifiedUpdate) {
    auto updater = facility();
    publish("0.1.36", signer_.feedSignature(bundle_, QStringLiteral("0.1.36")));
    QSignalSpy events(&bridge_, &helmbay::bridge::CommandBridge::event);

    const Answer check = call(QStringLiteral("updater.check"), {{"timeout", 30000}});
    ASSERT_TRUE(check.ok) << check.errorMessage().toStdString();
    const QJsonObject update = check.value.toObject();
    EXPECT_EQ(update.value(QStringLiteral("version")), QStringLiteral("0.1.36"));
    EXPECT_EQ(update.value(QStringLiteral("currentVersion")), QStringLiteral("0.1.35"));
    EXPECT_EQ(update.value(QStringLiteral("body")), QStringLiteral("Notes."));
    EXPECT_TRUE(update.value(QStringLiteral("date")).isNull());
    const qint64 rid = update.value(QStringLiteral("rid")).toInteger();

    // Installing before a download must be refused with this exact message.
    EXPECT_EQ(
        call(QStringLiteral("updater.install"), {{"rid", rid}}).errorMessage(),
        QStringLiteral("The update has not been downloaded and verified; download it first."));
    const Answer download = call(QStringLiteral("updater.download"), {{"rid", rid}});
    ASSERT_TRUE(download.ok) << download.errorMessage().toStdString();
    QStringList kinds;
    qint64 chunks = 0;
    for (const QList<QVariant>& event : events) {
        // Each bridge event carries a channel name and a JSON payload string.
        const QJsonObject payload =
            QJsonDocument::fromJson(event.at(1).toString().toUtf8()).object();
        EXPECT_EQ(event.at(0).toString(), QStringLiteral("updater://download-progress"));
        EXPECT_EQ(payload.value(QStringLiteral("rid")).toInteger(), rid);
        const QString kind = payload.value(QStringLiteral("event")).toString();
        // Consecutive events of the same kind are collapsed, so any number of Progress events
        // counts as one step.
        if (kinds.isEmpty() || kinds.last() != kind) {
            kinds << kind;
        }
        // Events without a chunkLength add 0, so the sum must equal the bundle size: 40003 bytes.
        chunks += payload.value(QStringLiteral("data"))
                      .toObject()
                      .value(QStringLiteral("chunkLength"))
                      .toInteger();
        if (kind == QLatin1String("Started")) {
            EXPECT_EQ(payload.value(QStringLiteral("data"))
                          .toObject()
                          .value(QStringLiteral("contentLength"))
                          .toInteger(),
                      bundle_.size());
        }
    }
    EXPECT_EQ(kinds, (QStringList{QStringLiteral("Started"), QStringLiteral("Progress"),
                                  QStringLiteral("Finished")}));
    EXPECT_EQ(chunks, bundle_.size());

    EXPECT_FALSE(updater->pendingRestart());
    const Answer install = call(QStringLiteral("updater.install"), {{"rid", rid}});
    ASSERT_TRUE(install.ok) << install.errorMessage().toStdString();
    const auto pending = updater->pendingRestart();
    ASSERT_TRUE(pending);
    // canonicalFilePath resolves the symbolic links on both sides, so the paths compare equal
    // however they are reached.
    EXPECT_EQ(
        QFileInfo(pending->program).canonicalFilePath(),
        QFileInfo(root() + QStringLiteral("/versions/0.1.36/bin/helmbay")).canonicalFilePath());
    // After installing, root/previous must lead to the old version.
    EXPECT_EQ(QFileInfo(root() + QStringLiteral("/previous")).canonicalFilePath(),
              QFileInfo(root() + QStringLiteral("/versions/0.1.35")).canonicalFilePath());
    // The verified bundle is gone once installed.
    EXPECT_EQ(filesIn(root() + QStringLiteral("/downloads")), QStringList());
}

TEST_F(UpdaterFacilityTest, NothingIsInstalledFromAForgedFeed) {
    auto updater = facility();
    const struct {
        const char* what;
        QByteArray version;
        QByteArray signature;
        const char* error;
    } cases[] = {
        {"a signature for another version", "0.1.36",
         signer_.feedSignature(bundle_, QStringLiteral("0.1.37")), "was signed for version 0.1.37"},
        {"another key", "0.1.36",
         KeyPair::generate().feedSignature(bundle_, QStringLiteral("0.1.36")),
         "signed with another key"},
        {"a bundle of another version signed for the announced one", "0.1.37",
         signer_.feedSignature(bundle_, QStringLiteral("0.1.37")),
         "holds HELMBAY 0.1.36 for linux-x86_64, not HELMBAY 0.1.37"},
    };
    for (const auto& c : cases) {
        publish(c.version, c.signature);
        const Answer check = call(QStringLiteral("updater.check"));
        ASSERT_TRUE(check.ok) << c.what;
        const qint64 rid = check.value.toObject().value(QStringLiteral("rid")).toInteger();
        const Answer answer = call(QStringLiteral("updater.download_and_install"), {{"rid", rid}});
        EXPECT_FALSE(answer.ok) << c.what;
        EXPECT_TRUE(answer.errorMessage().contains(QLatin1String(c.error)))
            << c.what << ": " << answer.errorMessage().toStdString();
        EXPECT_FALSE(updater->pendingRestart()) << c.what;
        EXPECT_EQ(QDir(root() + QStringLiteral("/versions"))
                      .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("0.1.35")})
            << c.what;
        EXPECT_EQ(filesIn(root() + QStringLiteral("/downloads")), QStringList()) << c.what;
    }
}

TEST_F(UpdaterFacilityTest, ChecksAnswerNoneOrTheFeedsError) {
    auto updater = facility();
    // 204 means no update: the answer succeeds with a null value.
    server_.set("/latest-linux-x86_64.json", {204, {}});
    const Answer none = call(QStringLiteral("updater.check"));
    EXPECT_TRUE(none.ok);
    EXPECT_TRUE(none.value.isNull());
    server_.set("/latest-linux-x86_64.json", {500, "down"});
    EXPECT_EQ(call(QStringLiteral("updater.check")).errorMessage(),
              QStringLiteral("update endpoint did not respond with a successful status code"));
    // A feed announcing the current version offers nothing. The signature "x" is never examined
    // because no offer is made.
    publish("0.1.35", "x");
    EXPECT_TRUE(call(QStringLiteral("updater.check")).value.isNull());
    EXPECT_EQ(call(QStringLiteral("updater.download"), {{"rid", 99}}).errorMessage(),
              QStringLiteral("No update with id 99 is held; check again."));
    // The rid argument is typed: the string "1" is refused before any lookup.
    EXPECT_EQ(call(QStringLiteral("updater.download"), {{"rid", "1"}}).errorMessage(),
              QStringLiteral("Invalid argument rid: expected integer"));
}

TEST_F(UpdaterFacilityTest, AProgramOutsideAnInstallationOnlyChecks) {
    auto updater = facility(false);
    publish("0.1.36", signer_.feedSignature(bundle_, QStringLiteral("0.1.36")));
    const Answer check = call(QStringLiteral("updater.check"));
    ASSERT_TRUE(check.ok);
    const Answer download = call(QStringLiteral("updater.download"),
                                 {{"rid", check.value.toObject().value(QStringLiteral("rid"))}});
    EXPECT_TRUE(download.errorMessage().contains(QLatin1String("per-user installation")));
    // Zero hits on the bundle path show that the refusal comes before any download request.
    EXPECT_EQ(server_.hits("/bundle.tar.gz"), 0);
}

}  // namespace
