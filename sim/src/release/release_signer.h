#pragma once

// Signs release artefacts the way the console's updater checks them: Ed25519 minisign
// signatures in the pre-hashed form (the BLAKE2b-512 digest of the file is signed), with a
// trusted comment bound to the signature by a second, global signature. The keys are minisign
// key files: an unencrypted secret key ("untrusted comment:" line and the Base64 key) and the
// public key the console's build setting carries.

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace sim::release {

class ReleaseSigner {
public:
    // Reads an unencrypted minisign secret key file; nullopt with *error otherwise.
    static std::optional<ReleaseSigner> fromSecretKeyFile(const QByteArray& text, QString* error);
    // A fresh key pair with a random key id (for the "wrong key" fault and for tests).
    static ReleaseSigner generate();

    // The four-line signature file over data.
    QByteArray signatureFile(const QByteArray& data, const QByteArray& trustedComment) const;
    // The two-line public key file.
    QByteArray publicKeyFile() const;
    // The secret key file (unencrypted), as fromSecretKeyFile reads it.
    QByteArray secretKeyFile(const QByteArray& comment) const;
    // The key id as 16 upper-case hexadecimal digits.
    QString keyIdText() const;

private:
    ReleaseSigner() = default;

    std::array<std::uint8_t, 8> keyId_{};
    std::array<std::uint8_t, 64> secretKey_{};  // libsodium layout: seed, then the public key
};

// The trusted comment of a release artefact: "timestamp:T\tfile:NAME\tversion:V".
QByteArray releaseComment(qint64 unixSeconds, const QString& fileName, const QString& version);

}  // namespace sim::release
