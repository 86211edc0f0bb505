/*
 * Implements the minisign key and signature formats with libsodium. fromSecretKeyFile parses an
 * unencrypted secret key and verifies its checksum, and generate makes a random key and id.
 * signatureFile writes an Ed25519 signature over the BLAKE2b-512 hash of the data plus a global
 * signature over that signature and the trusted comment. publicKeyFile and secretKeyFile write the
 * matching key files.
 */
#include "release/release_signer.h"

#include <sodium.h>

#include <QList>

#include <cstring>

namespace sim::release {

namespace {

// Secret key layout: "Ed", KDF algorithm (0 0 when unencrypted), "B2", KDF salt (32), KDF
// limits (8 + 8), key id (8), secret key (64), BLAKE2b-256 check of "Ed" + key id + key (32).
constexpr qsizetype kSecretKeyBytes = 2 + 2 + 2 + 32 + 8 + 8 + 8 + 64 + 32;
// The key id starts at byte 54, the secret key at 62 and the checksum at 126, ending at 158, which
// equals kSecretKeyBytes.
constexpr qsizetype kKeyIdOffset = 2 + 2 + 2 + 32 + 8 + 8;

bool sodiumReady() {
    // A function-local static, so sodium_init runs once; it returns 0 or 1 on success and -1 on
    // failure.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

QByteArray bytesOf(const std::uint8_t* data, std::size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// Unkeyed 32-byte BLAKE2b of "Ed", the key id and the 64-byte secret key; this is the checksum a
// secret key file stores.
QByteArray keyCheck(const std::array<std::uint8_t, 8>& keyId,
                    const std::array<std::uint8_t, 64>& secretKey) {
    std::array<std::uint8_t, 32> check{};
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, check.size());
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>("Ed"), 2);
    crypto_generichash_update(&state, keyId.data(), keyId.size());
    crypto_generichash_update(&state, secretKey.data(), secretKey.size());
    crypto_generichash_final(&state, check.data(), check.size());
    return bytesOf(check.data(), check.size());
}

}  // namespace

std::optional<ReleaseSigner> ReleaseSigner::fromSecretKeyFile(const QByteArray& text,
                                                              QString* error) {
    if (!sodiumReady()) {
        *error = QStringLiteral("libsodium could not be initialised");
        return std::nullopt;
    }
    // An untrusted comment line is dropped only when exactly two lines remain after trimming, and
    // what is left must be a single base64 line.
    QList<QByteArray> lines = text.trimmed().split('\n');
    if (lines.size() == 2 && lines[0].startsWith("untrusted comment:")) {
        lines.removeFirst();
    }
    const auto decoded = QByteArray::fromBase64Encoding(lines.value(0).trimmed(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    // Requires the exact length and the "Ed" and "B2" algorithm tags at offsets 0 and 4.
    if (lines.size() != 1 || !decoded || decoded.decoded.size() != kSecretKeyBytes ||
        !decoded.decoded.startsWith("Ed") || decoded.decoded.mid(4, 2) != "B2") {
        *error = QStringLiteral("not a minisign secret key file");
        return std::nullopt;
    }
    const QByteArray& raw = *decoded;
    // Bytes 2 and 3 name the KDF, and both zero means the key is stored unencrypted.
    if (raw[2] != '\0' || raw[3] != '\0') {
        *error = QStringLiteral("the secret key is encrypted; give an unencrypted key");
        return std::nullopt;
    }
    ReleaseSigner signer;
    std::memcpy(signer.keyId_.data(), raw.constData() + kKeyIdOffset, 8);
    std::memcpy(signer.secretKey_.data(), raw.constData() + kKeyIdOffset + 8, 64);
    // Recomputes the checksum from the copied id and key and compares it with bytes 126 to 157.
    if (keyCheck(signer.keyId_, signer.secretKey_) != raw.mid(kKeyIdOffset + 8 + 64, 32)) {
        *error = QStringLiteral("the secret key's check sum does not match (damaged key file)");
        return std::nullopt;
    }
    return signer;
}

ReleaseSigner ReleaseSigner::generate() {
    sodiumReady();
    ReleaseSigner signer;
    std::array<std::uint8_t, 32> publicKey{};
    // libsodium's 64-byte secret key ends with the public key, so the separate public key is not
    // kept; the key id is random.
    crypto_sign_keypair(publicKey.data(), signer.secretKey_.data());
    randombytes_buf(signer.keyId_.data(), signer.keyId_.size());
    return signer;
}

QByteArray ReleaseSigner::signatureFile(const QByteArray& data,
                                        const QByteArray& trustedComment) const {
    std::array<std::uint8_t, 64> digest{};
    // A 64-byte BLAKE2b of the whole data; the file signature covers this digest, which is the
    // pre-hashed form marked "ED".
    crypto_generichash(digest.data(), digest.size(),
                       reinterpret_cast<const unsigned char*>(data.constData()),
                       static_cast<unsigned long long>(data.size()), nullptr, 0);
    std::array<std::uint8_t, 64> signature{};
    crypto_sign_detached(signature.data(), nullptr, digest.data(), digest.size(),
                         secretKey_.data());
    // The global signature covers the 64 signature bytes followed by the trusted comment, so
    // editing the comment breaks only the global signature.
    const QByteArray bound = bytesOf(signature.data(), signature.size()) + trustedComment;
    std::array<std::uint8_t, 64> global{};
    crypto_sign_detached(global.data(), nullptr,
                         reinterpret_cast<const unsigned char*>(bound.constData()),
                         static_cast<unsigned long long>(bound.size()), secretKey_.data());
    const QByteArray line =
        "ED" + bytesOf(keyId_.data(), keyId_.size()) + bytesOf(signature.data(), signature.size());
    // Four lines: the untrusted comment, base64 of "ED" + key id + signature, the trusted comment,
    // and base64 of the global signature.
    return "untrusted comment: signature from tavrune-sim release key " + keyIdText().toLatin1() +
           "\n" + line.toBase64() + "\ntrusted comment: " + trustedComment + "\n" +
           bytesOf(global.data(), global.size()).toBase64() + "\n";
}

QByteArray ReleaseSigner::publicKeyFile() const {
    // The public key is the second half of libsodium's secret key.
    const QByteArray line =
        "Ed" + bytesOf(keyId_.data(), keyId_.size()) + bytesOf(secretKey_.data() + 32, 32);
    return "untrusted comment: minisign public key " + keyIdText().toLatin1() + "\n" +
           line.toBase64() + "\n";
}

QByteArray ReleaseSigner::secretKeyFile(const QByteArray& comment) const {
    // Writes KDF algorithm zero and 48 zero bytes for salt and limits (32 + 8 + 8), so
    // fromSecretKeyFile reads the result back as unencrypted.
    QByteArray raw = QByteArray("Ed") + QByteArray(2, '\0') + "B2" + QByteArray(48, '\0');
    raw += bytesOf(keyId_.data(), keyId_.size());
    raw += bytesOf(secretKey_.data(), secretKey_.size());
    raw += keyCheck(keyId_, secretKey_);
    return "untrusted comment: " + comment + "\n" + raw.toBase64() + "\n";
}

QString ReleaseSigner::keyIdText() const {
    QString text;
    // Walks the id from its last byte, so the bytes 01 02 03 04 05 06 07 08 print as
    // 0807060504030201.
    for (auto it = keyId_.rbegin(); it != keyId_.rend(); ++it) {
        text += QStringLiteral("%1").arg(static_cast<uint>(*it), 2, 16, QLatin1Char('0'));
    }
    return text.toUpper();
}

QByteArray releaseComment(qint64 unixSeconds, const QString& fileName, const QString& version) {
    // The fields are tab-separated: releaseComment(100, "a.tar.gz", "1.2.3") gives
    // "timestamp:100\tfile:a.tar.gz\tversion:1.2.3".
    return "timestamp:" + QByteArray::number(unixSeconds) + "\tfile:" + fileName.toUtf8() +
           "\tversion:" + version.toUtf8();
}

}  // namespace sim::release
