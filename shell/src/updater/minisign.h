#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <variant>

namespace helmbay::updater {

// Ed25519 signatures in the minisign formats. A public key is an algorithm tag "Ed", an 8-byte key
// id and the 32-byte key. A signature names its form ("Ed": the file itself is signed; "ED": its
// BLAKE2b-512 digest is signed), the signing key's id, the 64-byte signature, and a trusted comment
// that a second, global signature binds to the first.

struct PublicKey {
    std::array<std::uint8_t, 8> keyId{};
    std::array<std::uint8_t, 32> key{};

    // The key id as the signing tools print it (16 upper-case hexadecimal digits).
    QString keyIdText() const;
};

enum class SignatureForm { Plain, Prehashed };

struct Signature {
    SignatureForm form = SignatureForm::Prehashed;
    std::array<std::uint8_t, 8> keyId{};
    std::array<std::uint8_t, 64> signature{};
    QByteArray trustedComment;  // the text after "trusted comment: ", without the line end
    std::array<std::uint8_t, 64> globalSignature{};
};

// Reads a public key from the text of a public-key file (an "untrusted comment:" line and the
// Base64 key line), from that text Base64-encoded once more (the form of the build setting), or
// from the bare key line. Returns the error message on failure.
std::variant<PublicKey, QString> parsePublicKey(const QByteArray& text);

// Reads a signature from the text of a signature file (four lines), or from that text
// Base64-encoded (the form release feeds carry).
std::variant<Signature, QString> parseSignature(const QByteArray& text);

// Checks a signature over data with key: the key ids must agree, the signature must match the
// data (or its digest) and the global signature must match the signature and the trusted comment.
// Returns the error message, or nullopt when everything holds.
std::optional<QString> verify(const PublicKey& key, const Signature& signature,
                              const std::uint8_t* data, std::size_t size);

// The value of the "version:" field of a trusted comment (fields are separated by tabs or
// spaces), or nullopt when it has none.
std::optional<QString> signedVersion(const QByteArray& trustedComment);

}  // namespace helmbay::updater
