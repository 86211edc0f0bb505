// The release server: the development key, the release list of a scenario, the two feeds, the
// downloads and every fault, over a real loopback server.

#include "release/release_server.h"

#include <sodium.h>

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include "sim_test_http.h"

using namespace sim::release;

namespace {

// What a minisign signature file says, checked with libsodium against a public-key file.
struct SignatureCheck {
    // Both checks start false and stay so when the inputs cannot be parsed.
    bool fileSignatureHolds = false;
    bool commentHolds = false;
    QByteArray keyId;
    QByteArray comment;
};

SignatureCheck check(const QByteArray& feedSignature, const QByteArray& publicKeyFile,
                     const QByteArray& data) {
    SignatureCheck out;
    const QList<QByteArray> lines = QByteArray::fromBase64(feedSignature).split('\n');
    const QByteArray key = QByteArray::fromBase64(publicKeyFile.split('\n').value(1));
    // A key is 42 bytes: a 2-byte algorithm tag, an 8-byte key id read at offset 2, and the
    // 32-byte public key at offset 10.
    if (lines.size() < 4 || key.size() != 42) return out;
    const QByteArray sig = QByteArray::fromBase64(lines[1]);
    const QByteArray global = QByteArray::fromBase64(lines[3]);
    out.keyId = sig.mid(2, 8);
    out.comment = lines[2].mid(QByteArray("trusted comment: ").size());
    // An ED signature covers the 64-byte BLAKE2b hash of the file rather than the file itself,
    // computed here with libsodium's generichash.
    QByteArray digest(64, '\0');
    crypto_generichash(reinterpret_cast<unsigned char*>(digest.data()), 64,
                       reinterpret_cast<const unsigned char*>(data.constData()),
                       static_cast<unsigned long long>(data.size()), nullptr, 0);
    const auto* pk = reinterpret_cast<const unsigned char*>(key.constData() + 10);
    // The file signature holds only when it is of the ED form, its key id matches the key's, and
    // the Ed25519 check of the digest passes.
    out.fileSignatureHolds =
        sig.startsWith("ED") && out.keyId == key.mid(2, 8) &&
        crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(sig.constData() + 10),
                                    reinterpret_cast<const unsigned char*>(digest.constData()), 64,
                                    pk) == 0;
    // The global signature covers the file signature bytes plus the trusted comment, so changing
    // either makes commentHolds false.
    const QByteArray bound = sig.mid(10) + out.comment;
    out.commentHolds =
        crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global.constData()),
                                    reinterpret_cast<const unsigned char*>(bound.constData()),
                                    static_cast<unsigned long long>(bound.size()), pk) == 0;
    return out;
}

// An unreadable file gives empty bytes, which the signer then refuses with an error.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(ReleaseSigner, TheDevelopmentKeyIsThePairInTheRepository) {
    QString error;
    const auto signer = ReleaseSigner::fromSecretKeyFile(
        readFile(QStringLiteral(TAVRUNE_SIM_KEYS_DIR "/release-dev.key")), &error);
    ASSERT_TRUE(signer) << error.toStdString();
    EXPECT_EQ(signer->publicKeyFile().split('\n')[1],
              readFile(QStringLiteral(TAVRUNE_SIM_KEYS_DIR "/release-dev.pub")).split('\n')[1]);
    // The key id text of the repository's development key.
    EXPECT_EQ(signer->keyIdText(), QStringLiteral("CC370AFEE52C001E"));

    // A generated key survives its own file; a damaged or encrypted one is refused.
    const ReleaseSigner fresh = ReleaseSigner::generate();
    const QByteArray file = fresh.secretKeyFile("test");
    ASSERT_TRUE(ReleaseSigner::fromSecretKeyFile(file, &error));
    QByteArray raw = QByteArray::fromBase64(file.split('\n')[1]);
    // Flipping one bit in the key bytes must be caught by the check sum.
    raw[100] = static_cast<char>(raw[100] ^ 1);
    EXPECT_FALSE(ReleaseSigner::fromSecretKeyFile(raw.toBase64(), &error));
    EXPECT_TRUE(error.contains(QLatin1String("check sum")));
    raw = QByteArray::fromBase64(file.split('\n')[1]);
    // Changing byte 2 makes the file read as an encrypted key, which is refused.
    raw[2] = 'S';
    EXPECT_FALSE(ReleaseSigner::fromSecretKeyFile(raw.toBase64(), &error));
    EXPECT_TRUE(error.contains(QLatin1String("encrypted")));
}

// The bundle path is resolved against the directory given to read(), and the bundle bytes are
// loaded from that file.
TEST(ReleaseCatalog, ReadsReleasesAndNamesTheBadMember) {
    QTemporaryDir dir;
    QFile bundle(dir.filePath(QStringLiteral("b.tar.gz")));
    ASSERT_TRUE(bundle.open(QIODevice::WriteOnly));
    bundle.write("bundle bytes");
    bundle.close();
    ReleaseCatalog catalog;
    QString error;
    ASSERT_TRUE(catalog.read(QJsonDocument::fromJson(R"([
        {"version": "0.1.36", "notes": "n", "bundle": "b.tar.gz", "package": {"bytes": 100}},
        {"version": "0.1.4", "bundle": "b.tar.gz"},
        {"version": "0.1.40", "package": {"bytes": 7}}])")
                                 .array(),
                             dir.path(), &error))
        << error.toStdString();
    // Versions compare by number, so 0.1.36 beats 0.1.4 (36 > 4) although the string 0.1.4 sorts
    // higher; 0.1.40 has no bundle and is skipped.
    EXPECT_EQ(catalog.latestBundle()->version, QStringLiteral("0.1.36"));
    // Only 0.1.36 and 0.1.40 have a package; 0.1.40 is higher.
    EXPECT_EQ(catalog.latestPackage()->version, QStringLiteral("0.1.40"));
    EXPECT_EQ(*catalog.find(QStringLiteral("0.1.36"))->bundle, QByteArray("bundle bytes"));
    // A package of bytes 100 is served as 100 bytes.
    EXPECT_EQ(catalog.find(QStringLiteral("0.1.36"))->package->size(), 100);

    // Each error starts with the JSON path of the bad member, beginning at $.releases.
    const struct {
        const char* json;
        const char* error;
    } cases[] = {
        {R"({"version": "0.1.36"})", "$.releases: must be an array"},
        {R"([{"version": "1.2"}])", "$.releases[0].version: must be a version X.Y.Z"},
        {R"([{"version": "1.2.3"}, {"version": "1.2.3"}])",
         "$.releases[1].version: 1.2.3 is listed twice"},
        {R"([{"version": "1.2.3", "bundle": "missing.tar.gz"}])",
         "$.releases[0].bundle: cannot read"},
        {R"([{"version": "1.2.3", "package": {"bytes": 0}}])", "$.releases[0].package:"},
        {R"([{"version": "1.2.3", "notes": 5}])", "$.releases[0].notes: must be a string"},
        {R"([{"version": "1.2.3", "size": 5}])", "$.releases[0].size: is not a member"},
    };
    for (const auto& c : cases) {
        const QJsonDocument doc = QJsonDocument::fromJson(c.json);
        // The first case is an object, so the document is passed as whatever it parsed to.
        EXPECT_FALSE(catalog.read(
            doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object()), dir.path(), &error))
            << c.json;
        EXPECT_TRUE(error.startsWith(QLatin1String(c.error))) << error.toStdString();
    }
}

// Each test gets a fresh signer, a one-release catalog with a bundle file and a package of 70000
// bytes, and a server listening on loopback.
class ReleaseServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        server_.setRequestLogging(false);
        ReleaseCatalog catalog;
        QString error;
        QFile bundle(dir_.filePath(QStringLiteral("bundle.tar.gz")));
        ASSERT_TRUE(bundle.open(QIODevice::WriteOnly));
        bundle.write(bundle_);
        bundle.close();
        ASSERT_TRUE(catalog.read(QJsonDocument::fromJson(R"([{"version": "0.1.36",
            "notes": "Brakes.", "pubDate": "2026-12-01T08:00:00Z", "bundle": "bundle.tar.gz",
            "package": {"bytes": 70000}}])")
                                     .array(),
                                 dir_.path(), &error))
            << error.toStdString();
        // The release server gets its routes on server_ before listen(), so the first request
        // already finds them.
        releases_ = new ReleaseServer(server_, signer_, catalog, &server_);
        // Port 0 lets the system choose a free port; origin() reads the one chosen.
        ASSERT_TRUE(server_.listen(QHostAddress::LocalHost, 0, &error));
    }
    QString origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_.port()); }
    simtest::Reply get(const QString& path) { return simtest::call("GET", QUrl(origin() + path)); }
    // Applies one fault member and stops the test if it is refused.
    void fault(const char* name, const char* value) {
        QString error;
        ASSERT_TRUE(releases_->faults().apply({{name, value}}, &error)) << error.toStdString();
    }
    // The URL path the Linux feed must name for 0.1.36.
    QString bundlePath() const {
        return QStringLiteral(
            "/releases/releases/helmbay-v0.1.36/linux/helmbay-0.1.36-linux-x86_64.tar.gz");
    }

    // 50003 bytes ending in end, so a cut or an extra byte shows in the body.
    const QByteArray bundle_ = QByteArray(50000, 'z') + "end";
    ReleaseSigner signer_ = ReleaseSigner::generate();
    QTemporaryDir dir_;
    sim::http::HttpServer server_;
    ReleaseServer* releases_ = nullptr;
};

// The Linux feed names version, notes, pub_date and one linux-x86_64 platform with the bundle URL
// and its signature.
TEST_F(ReleaseServerTest, TheUpdateFeedAnnouncesASignedBundle) {
    const auto feed = get(QStringLiteral("/releases/latest-linux.json"));
    ASSERT_EQ(feed.status, 200);
    const QJsonObject body = feed.json();
    EXPECT_EQ(body.value("version"), QStringLiteral("0.1.36"));
    EXPECT_EQ(body.value("notes"), QStringLiteral("Brakes."));
    EXPECT_EQ(body.value("pub_date"), QStringLiteral("2026-12-01T08:00:00Z"));
    const QJsonObject linux = body.value("platforms").toObject().value("linux-x86_64").toObject();
    EXPECT_EQ(linux.value("url").toString(), origin() + bundlePath());
    const auto download = get(bundlePath());
    ASSERT_EQ(download.status, 200);
    EXPECT_EQ(download.body, bundle_);
    const SignatureCheck signature =
        check(linux.value("signature").toString().toLatin1(), signer_.publicKeyFile(), bundle_);
    EXPECT_TRUE(signature.fileSignatureHolds);
    EXPECT_TRUE(signature.commentHolds);
    // The trusted comment ends with a tab and the version it announces.
    EXPECT_TRUE(signature.comment.endsWith("\tversion:0.1.36")) << signature.comment.toStdString();
    // Downloads are counted per kind and version; one download gives 1.
    EXPECT_EQ(releases_->state().value("downloads").toObject().value("bundle:0.1.36").toInt(), 1);
}

// The package file name carries the version and a -1 release before the architecture.
TEST_F(ReleaseServerTest, ThePackageFeedDescribesItsFile) {
    const QJsonObject feed = get(QStringLiteral("/releases/latest-arch.json")).json();
    const QString file = QStringLiteral("helmbay-0.1.36-1-x86_64.pkg.tar.zst");
    EXPECT_EQ(feed.value("filename"), file);
    EXPECT_EQ(feed.value("architecture"), QStringLiteral("x86_64"));
    EXPECT_EQ(feed.value("url").toString(),
              origin() + QStringLiteral("/releases/releases/helmbay-v0.1.36/arch/") + file);
    const auto package = get(QStringLiteral("/releases/releases/helmbay-v0.1.36/arch/") + file);
    ASSERT_EQ(package.status, 200);
    // bytes is the 70000 from the catalog and matches what is served; sha256 is the hex hash of
    // the served body.
    EXPECT_EQ(feed.value("bytes").toInteger(), package.body.size());
    EXPECT_EQ(feed.value("sha256").toString(),
              QString::fromLatin1(
                  QCryptographicHash::hash(package.body, QCryptographicHash::Sha256).toHex()));
    // A version not in the catalog and a wrong file name are both 404.
    EXPECT_EQ(
        get(QStringLiteral(
                "/releases/releases/helmbay-v0.1.37/arch/helmbay-0.1.37-1-x86_64.pkg.tar.zst"))
            .status,
        404);
    EXPECT_EQ(
        get(QStringLiteral("/releases/releases/helmbay-v0.1.36/arch/other.pkg.tar.zst")).status,
        404);
}

// Each feed fault replaces the one before: no-content gives 204, error 500, malformed a body that
// does not parse to an object.
TEST_F(ReleaseServerTest, FeedFaults) {
    fault("update_feed", "no-content");
    EXPECT_EQ(get(QStringLiteral("/releases/latest-linux.json")).status, 204);
    fault("update_feed", "error");
    EXPECT_EQ(get(QStringLiteral("/releases/latest-linux.json")).status, 500);
    fault("update_feed", "malformed");
    EXPECT_TRUE(get(QStringLiteral("/releases/latest-linux.json")).json().isEmpty());
    fault("package_feed", "error");
    EXPECT_EQ(get(QStringLiteral("/releases/latest-arch.json")).status, 500);
    // With an empty catalog and no faults, the update feed answers 204 and the package feed 404.
    releases_->catalog() = ReleaseCatalog();
    releases_->faults() = ReleaseFaults();
    EXPECT_EQ(get(QStringLiteral("/releases/latest-linux.json")).status, 204);
    EXPECT_EQ(get(QStringLiteral("/releases/latest-arch.json")).status, 404);
    QString error;
    // A bad value and an unknown member are both refused; the error names the unknown member by
    // path.
    EXPECT_FALSE(releases_->faults().apply({{"download", "slow:fast"}}, &error));
    EXPECT_FALSE(releases_->faults().apply({{"weather", "rain"}}, &error));
    EXPECT_TRUE(error.contains(QLatin1String("$.weather")));
}

TEST_F(ReleaseServerTest, SignatureFaults) {
    // Each fault changes the feed's signature: other-version re-signs a comment for 99.0.0 or the
    // given version so both checks hold, edited-comment changes the comment without re-signing it,
    // corrupt breaks both, and wrong-key signs with a key the check does not know.
    const struct {
        const char* fault;
        bool fileHolds;
        bool commentHolds;
        const char* commentEnd;
    } cases[] = {
        {"normal", true, true, "\tversion:0.1.36"},
        {"other-version", true, true, "\tversion:99.0.0"},
        {"other-version:0.1.37", true, true, "\tversion:0.1.37"},
        {"edited-comment", true, false, "\tversion:99.0.0"},
        {"corrupt", false, false, "\tversion:0.1.36"},  // the global signature binds it too
        {"wrong-key", false, false, "\tversion:0.1.36"},
    };
    for (const auto& c : cases) {
        fault("signature", c.fault);
        const QJsonObject feed = get(QStringLiteral("/releases/latest-linux.json")).json();
        const QByteArray signature = feed.value("platforms")
                                         .toObject()
                                         .value("linux-x86_64")
                                         .toObject()
                                         .value("signature")
                                         .toString()
                                         .toLatin1();
        const SignatureCheck result = check(signature, signer_.publicKeyFile(), bundle_);
        EXPECT_EQ(result.fileSignatureHolds, c.fileHolds) << c.fault;
        EXPECT_EQ(result.commentHolds, c.commentHolds) << c.fault;
        EXPECT_TRUE(result.comment.endsWith(c.commentEnd)) << c.fault;
    }
}

// Each download fault replaces the one before: no-length drops Content-Length but keeps the body,
// one-extra appends a newline, truncated ends in a network error with fewer bytes, and slow:5
// still delivers the whole body with 200.
TEST_F(ReleaseServerTest, DownloadFaults) {
    fault("download", "no-length");
    auto reply = get(bundlePath());
    EXPECT_EQ(reply.body, bundle_);
    EXPECT_TRUE(reply.header("Content-Length").isEmpty());
    fault("download", "one-extra");
    reply = get(bundlePath());
    EXPECT_EQ(reply.body, bundle_ + '\n');
    fault("download", "truncated");
    reply = get(bundlePath());
    EXPECT_NE(reply.error, QNetworkReply::NoError);
    EXPECT_LT(reply.body.size(), bundle_.size());
    fault("download", "slow:5");
    reply = get(bundlePath());
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, bundle_);
}

}  // namespace
