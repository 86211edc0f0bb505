/*
 * Tests minisign key and signature handling against keys that the KeyPair fixture generates fresh
 * for each test. The parsers return either the parsed value or a QString reason, and verify
 * returns no value on success or a message on failure. The last test checks verifyUpdateFile on a
 * file on disk: the signature must hold and its trusted comment must name the version the endpoint
 * announced.
 */
#include "updater/minisign.h"
#include "signing_fixture.h"
#include "updater/update_download.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <functional>

namespace {

using helmbay::updater::parsePublicKey;
using helmbay::updater::parseSignature;
using helmbay::updater::PublicKey;
using helmbay::updater::Signature;
using helmbay::updater::signedVersion;
using helmbay::updater::verifyUpdateFile;
using test_signing::KeyPair;

// Records a non-fatal failure and returns a default key, so the calling test goes on and fails
// later on its comparisons rather than stopping here.
PublicKey keyOf(const QByteArray& text) {
    auto parsed = parsePublicKey(text);
    if (auto* error = std::get_if<QString>(&parsed)) {
        ADD_FAILURE() << error->toStdString();
        return {};
    }
    return std::get<PublicKey>(parsed);
}

// Replaces line `index` of a signature file.
QByteArray withLine(const QByteArray& file, int index, const QByteArray& line) {
    // Splitting keeps the empty piece after a final newline, so the join restores it. The index
    // must lie within the file's lines; the tests use 1 for the Base64 signature line and 2 for
    // the trusted comment.
    QList<QByteArray> lines = file.split('\n');
    lines[index] = line;
    return lines.join('\n');
}

TEST(MinisignKey, ReadsTheFileTheBuildSettingAndTheBareLine) {
    const KeyPair pair = KeyPair::generate();
    const QByteArray file = pair.publicKeyFile();
    const QByteArray bare = file.split('\n')[1];
    // The whole file, the whole file in Base64 (the build-setting form), the bare line, and a CRLF
    // ending must all give the same id and key.
    for (const QByteArray& text : {file, file.toBase64(), bare, file.trimmed() + "\r\n"}) {
        const PublicKey key = keyOf(text);
        EXPECT_EQ(key.keyId, pair.keyId) << text.toStdString();
        EXPECT_EQ(key.key, pair.publicKey) << text.toStdString();
    }
}

TEST(MinisignKey, RefusesWhatIsNotAKey) {
    const KeyPair pair = KeyPair::generate();
    const QByteArray line = pair.publicKeyFile().split('\n')[1];
    QByteArray otherAlgorithm = QByteArray::fromBase64(line);
    // The first two decoded bytes name the algorithm, so this keeps the length valid and leaves
    // only the algorithm check to refuse it.
    otherAlgorithm[1] = 'X';
    const QByteArray cases[] = {
        "",
        "untrusted comment: nothing follows\n",
        line.left(line.size() - 4),                          // too short
        line + "AAAA",                                       // too long
        "untrusted comment: x\n" + line + "\nextra line\n",  // three lines
        "not*base64*at*all",
        otherAlgorithm.toBase64(),
    };
    for (const QByteArray& text : cases) {
        EXPECT_TRUE(std::holds_alternative<QString>(parsePublicKey(text))) << text.toStdString();
    }
}

TEST(MinisignKey, DevelopmentKeyOfTheDefaultBuildReads) {
    // The default build setting is the Base64 text of sim/keys/release-dev.pub.
    const PublicKey key = keyOf(
        "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgQ0MzNzBBRkVFNTJDMDAxRQpSV1FlQUN6bC9n"
        "bzN6QU1GcSt4TXcrcVhwZit4bENaUFdaRm1XQXJENXpHbmllRjRkZGQ3eHlTVQo=");
    // The key id reads back as 16 upper-case hex digits.
    EXPECT_EQ(key.keyIdText(), QStringLiteral("CC370AFEE52C001E"));
}

TEST(MinisignVerify, GoodSignaturesInBothFormsAndBothEncodings) {
    const KeyPair pair = KeyPair::generate();
    const PublicKey key = keyOf(pair.publicKeyFile());
    const QByteArray data = QByteArray(70000, 'a') + "tail";
    for (bool prehashed : {true, false}) {
        // Each form is signed with the same trusted comment and checked in both the raw and the
        // Base64 encoding.
        const QByteArray file = pair.sign(data, "version:1.2.3", prehashed);
        for (const QByteArray& text : {file, file.toBase64()}) {
            auto parsed = parseSignature(text);
            ASSERT_TRUE(std::holds_alternative<Signature>(parsed));
            const Signature& signature = std::get<Signature>(parsed);
            EXPECT_EQ(signature.form, prehashed ? helmbay::updater::SignatureForm::Prehashed
                                                : helmbay::updater::SignatureForm::Plain);
            EXPECT_EQ(signature.trustedComment, QByteArray("version:1.2.3"));
            EXPECT_EQ(helmbay::updater::verify(
                          key, signature, reinterpret_cast<const std::uint8_t*>(data.constData()),
                          static_cast<std::size_t>(data.size())),
                      std::nullopt);
        }
    }
}

TEST(MinisignVerify, EveryForgeryIsRefusedWithItsReason) {
    const KeyPair pair = KeyPair::generate();
    KeyPair impostor = KeyPair::generate();
    KeyPair sameIdOtherKey = KeyPair::generate();
    // Copying the id lets the id check pass, so the refusal has to come from the signature itself,
    // which is why it reads "does not match".
    sameIdOtherKey.keyId = pair.keyId;
    const PublicKey key = keyOf(pair.publicKeyFile());
    const QByteArray data = "the bundle bytes";
    const QByteArray good = pair.sign(data, "version:0.1.36");
    QByteArray flippedSignature = QByteArray::fromBase64(good.split('\n')[1]);
    // The decoded line is 2 algorithm bytes, then 8 id bytes, then the signature, so byte 20 lies
    // inside the signature while the algorithm and id stay valid.
    flippedSignature[20] = static_cast<char>(flippedSignature[20] ^ 1);
    QByteArray unknownForm = QByteArray::fromBase64(good.split('\n')[1]);
    unknownForm[1] = 'Z';

    const struct {
        const char* what;
        QByteArray signature;
        QByteArray data;
        const char* error;
    } cases[] = {
        {"another key", impostor.sign(data, "version:0.1.36"), data, "signed with another key"},
        {"a forged key id", sameIdOtherKey.sign(data, "version:0.1.36"), data,
         "does not match the downloaded file"},
        {"an edited file", good, data + "!", "does not match the downloaded file"},
        {"a truncated file", good, data.left(data.size() - 1),
         "does not match the downloaded file"},
        {"an edited trusted comment", withLine(good, 2, "trusted comment: version:0.1.99"), data,
         "was altered"},
        {"a flipped signature bit", withLine(good, 1, flippedSignature.toBase64()), data,
         "does not match the downloaded file"},
        {"an unknown algorithm", withLine(good, 1, unknownForm.toBase64()), data,
         "unknown algorithm"},
        {"a cut signature file", good.left(good.size() / 2), data, "not a minisign signature"},
        {"a missing trusted comment line", withLine(good, 2, "comment: version:0.1.36"), data,
         "not a minisign signature"},
        {"an empty text", "", data, "not a minisign signature"},
    };
    // A case fails either while parsing or while verifying, and the message of the step that
    // failed is matched by substring. A verify that passes leaves an empty string, which contains
    // no expected text, so that case fails.
    for (const auto& c : cases) {
        auto parsed = parseSignature(c.signature);
        QString error;
        if (auto* problem = std::get_if<QString>(&parsed)) {
            error = *problem;
        } else {
            error =
                helmbay::updater::verify(key, std::get<Signature>(parsed),
                                         reinterpret_cast<const std::uint8_t*>(c.data.constData()),
                                         static_cast<std::size_t>(c.data.size()))
                    .value_or(QString());
        }
        EXPECT_TRUE(error.contains(QLatin1String(c.error)))
            << c.what << ": " << error.toStdString();
    }
}

TEST(MinisignVerify, TrustedCommentNamesTheVersion) {
    const struct {
        QByteArray comment;
        std::optional<QString> version;
    } cases[] = {
        {"timestamp:1\tfile:a.tar.gz\tversion:0.1.36", QStringLiteral("0.1.36")},
        {"version:1.0.0-rc.1 file:x", QStringLiteral("1.0.0-rc.1")},
        {"timestamp:1\tfile:helmbay-0.1.36.tar.gz", std::nullopt},
        {"version:", std::nullopt},
        {"subversion:1.0.0", std::nullopt},
    };
    for (const auto& c : cases) {
        // The value is taken only from a "version:" that starts a tab- or space-separated token
        // and is not empty, so "subversion:1.0.0" and a bare "version:" give no version.
        EXPECT_EQ(signedVersion(c.comment), c.version) << c.comment.toStdString();
    }
}

// The whole check of a downloaded file: signature, then the version it was signed for.
TEST(UpdateFileVerification, SignedVersionMustEqualTheAnnouncedOne) {
    const KeyPair pair = KeyPair::generate();
    const PublicKey key = keyOf(pair.publicKeyFile());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bundle.tar.gz"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The signed bytes are "bundle", and each call below signs those same bytes.
    file.write("bundle");
    file.close();

    EXPECT_EQ(verifyUpdateFile(path, key, pair.feedSignature("bundle", QStringLiteral("0.1.36")),
                               QStringLiteral("0.1.36")),
              std::nullopt);
    // The signature is good but names 0.1.37, so the mismatch with the announced 0.1.36 is what
    // gets refused.
    EXPECT_EQ(verifyUpdateFile(path, key, pair.feedSignature("bundle", QStringLiteral("0.1.37")),
                               QStringLiteral("0.1.36")),
              QStringLiteral("The update was signed for version 0.1.37 but the update endpoint "
                             "announced version 0.1.36. The endpoint response may have been "
                             "tampered with to force installing a different release."));
    const auto unnamed =
        verifyUpdateFile(path, key, pair.sign("bundle", "timestamp:1"), QStringLiteral("0.1.36"));
    ASSERT_TRUE(unnamed.has_value());
    EXPECT_TRUE(unnamed->contains(QLatin1String("does not name the version")));
    // An empty file verifies like any other (and fails like any other).
    QFile::resize(path, 0);
    EXPECT_EQ(verifyUpdateFile(path, key, pair.feedSignature("", QStringLiteral("0.1.36")),
                               QStringLiteral("0.1.36")),
              std::nullopt);
}

}  // namespace
