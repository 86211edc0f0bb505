/*
 * Builds Ed25519 key pairs with random 8-byte key ids and writes minisign-style public-key and
 * signature files from them, so tests can feed the updater real signatures. A pair is made by
 * generate(). Each signature is checked at two levels: sign() signs the message, then signs that
 * signature together with the trusted comment. feedSignature() wraps sign() with a trusted comment
 * that carries the version, which the updater compares.
 */
#pragma once

// Test keys and minisign-format signatures made with libsodium, for the updater's tests.

#include <sodium.h>

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>

namespace test_signing {

struct KeyPair {
    std::array<std::uint8_t, 8> keyId{};
    std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> publicKey{};
    std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> secretKey{};

    static KeyPair generate() {
        if (sodium_init() < 0) {
            throw std::runtime_error("libsodium");
        }
        KeyPair pair;
        crypto_sign_keypair(pair.publicKey.data(), pair.secretKey.data());
        // The key id is random, so two pairs made here almost surely carry different ids, which
        // lets a signature from another pair be told apart.
        randombytes_buf(pair.keyId.data(), pair.keyId.size());
        return pair;
    }

    // The text of a public-key file.
    QByteArray publicKeyFile() const {
        // The decoded key is 42 bytes: the two-letter tag "Ed", the 8-byte id, then the 32-byte
        // public key.
        QByteArray raw("Ed");
        raw.append(reinterpret_cast<const char*>(keyId.data()), 8);
        raw.append(reinterpret_cast<const char*>(publicKey.data()), 32);
        return "untrusted comment: test public key\n" + raw.toBase64() + "\n";
    }

    // A signature file over data; prehashed signs the BLAKE2b-512 digest ("ED"), otherwise the
    // data itself ("Ed").
    QByteArray sign(const QByteArray& data, const QByteArray& trustedComment,
                    bool prehashed = true) const {
        QByteArray message = data;
        if (prehashed) {
            std::array<std::uint8_t, 64> digest{};
            crypto_generichash(digest.data(), digest.size(),
                               reinterpret_cast<const unsigned char*>(data.constData()),
                               static_cast<unsigned long long>(data.size()), nullptr, 0);
            message = QByteArray(reinterpret_cast<const char*>(digest.data()), 64);
        }
        std::array<std::uint8_t, 64> signature{};
        crypto_sign_detached(signature.data(), nullptr,
                             reinterpret_cast<const unsigned char*>(message.constData()),
                             static_cast<unsigned long long>(message.size()), secretKey.data());
        // The global signature covers the 64 signature bytes followed by the trusted comment.
        // Editing the comment text afterwards leaves it no longer matching, which the
        // altered-comment test depends on.
        QByteArray global(reinterpret_cast<const char*>(signature.data()), 64);
        global += trustedComment;
        std::array<std::uint8_t, 64> globalSignature{};
        crypto_sign_detached(globalSignature.data(), nullptr,
                             reinterpret_cast<const unsigned char*>(global.constData()),
                             static_cast<unsigned long long>(global.size()), secretKey.data());
        // The decoded signature line is 74 bytes: 2-byte tag, 8-byte key id, 64-byte signature.
        QByteArray line(prehashed ? "ED" : "Ed");
        line.append(reinterpret_cast<const char*>(keyId.data()), 8);
        line.append(reinterpret_cast<const char*>(signature.data()), 64);
        return "untrusted comment: signature from a test key\n" + line.toBase64() +
               "\ntrusted comment: " + trustedComment + "\n" +
               QByteArray(reinterpret_cast<const char*>(globalSignature.data()), 64).toBase64() +
               "\n";
    }

    // What a release feed carries: the signature file Base64-encoded once more.
    QByteArray feedSignature(const QByteArray& data, const QString& version) const {
        // The trusted comment holds tab-separated fields, and its version field is what the
        // updater compares with the announced version.
        return sign(data, "timestamp:1700000000\tfile:bundle.tar.gz\tversion:" + version.toUtf8())
            .toBase64();
    }
};

}  // namespace test_signing
