// Signature files and public keys as the update feed and the build setting carry them. The first
// byte chooses what the rest is: a public key, or a signature over a fixed message. A signature
// that verifies with the fixed key must be one the key really made: same form, signature, trusted
// comment and global signature as one of the signatures made here, so no edit of a signature
// file (its trusted comment included) ever verifies.
// Its seed corpus holds the signatures and the key made here (fuzz::writeSeedsIfAsked).

#include "fuzz_support.h"
#include "updater/minisign.h"

#include <sodium.h>

#include <vector>

using helmbay::updater::parsePublicKey;
using helmbay::updater::parseSignature;
using helmbay::updater::PublicKey;
using helmbay::updater::Signature;
using helmbay::updater::SignatureForm;
using helmbay::updater::signedVersion;
using helmbay::updater::verify;

namespace {

// The one message every signature here covers, and the one verify is checked against.
const QByteArray kMessage = QByteArrayLiteral("helmbay update bundle for the fuzz target\n");

// A fixed key pair that signs two forms (prehashed and plain) over two trusted comments, giving
// four signature files. files holds their text; made holds the same four parsed, in the same
// order.
struct Signer {
    std::array<std::uint8_t, 8> keyId{{'H', 'B', 'F', 'U', 'Z', 'Z', '0', '1'}};
    std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> publicKey{};
    std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> secretKey{};
    PublicKey key;
    std::vector<QByteArray> files;  // signature files made with the key
    std::vector<Signature> made;    // the same, read

    Signer() {
        fuzz::require(sodium_init() >= 0, "libsodium starts");
        std::array<std::uint8_t, crypto_sign_SEEDBYTES> seed{};
        // The seed is a constant, so every run derives the same key pair and the written seed
        // corpus stays valid for later runs.
        seed.fill(0x42);
        crypto_sign_seed_keypair(publicKey.data(), secretKey.data(), seed.data());
        key.keyId = keyId;
        std::copy(publicKey.begin(), publicKey.end(), key.key.begin());
        for (const bool prehashed : {true, false}) {
            for (const QByteArray& comment :
                 {QByteArray("timestamp:1700000000\tfile:bundle.tar.gz\tversion:0.1.36"),
                  QByteArray("version:1.0.0")}) {
                files.push_back(sign(comment, prehashed));
                // If the parser refused one of these files, std::get would throw
                // std::bad_variant_access and the process would end before fuzzing starts.
                made.push_back(std::get<Signature>(parseSignature(files.back())));
            }
        }
    }

    // Returns the 64-byte Ed25519 detached signature of message under the secret key.
    QByteArray detached(const QByteArray& message) const {
        std::array<std::uint8_t, crypto_sign_BYTES> signature{};
        crypto_sign_detached(signature.data(), nullptr,
                             reinterpret_cast<const unsigned char*>(message.constData()),
                             static_cast<unsigned long long>(message.size()), secretKey.data());
        return QByteArray(reinterpret_cast<const char*>(signature.data()), crypto_sign_BYTES);
    }

    // Builds a four-line file: an untrusted comment, then base64 of tag, key id and signature (2 +
    // 8 + 64 = 74 bytes), then the trusted comment, then base64 of a global signature over the
    // signature bytes followed by the comment. A prehashed signature ("ED") signs the 64-byte
    // BLAKE2b digest of kMessage; a plain one ("Ed") signs kMessage itself.
    QByteArray sign(const QByteArray& comment, bool prehashed) const {
        QByteArray message = kMessage;
        if (prehashed) {
            std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
            crypto_generichash(digest.data(), digest.size(),
                               reinterpret_cast<const unsigned char*>(kMessage.constData()),
                               static_cast<unsigned long long>(kMessage.size()), nullptr, 0);
            message = QByteArray(reinterpret_cast<const char*>(digest.data()), digest.size());
        }
        const QByteArray signature = detached(message);
        QByteArray line(prehashed ? "ED" : "Ed");
        line.append(reinterpret_cast<const char*>(keyId.data()), keyId.size());
        line += signature;
        return "untrusted comment: signature from the fuzz key\n" + line.toBase64() +
               "\ntrusted comment: " + comment + "\n" + detached(signature + comment).toBase64() +
               "\n";
    }
};

const Signer& signer() {
    static const Signer instance;
    return instance;
}

// Compares every signed field but not the untrusted comment, which no signature covers, so a file
// differing only there still counts as known.
bool sameSignature(const Signature& a, const Signature& b) {
    return a.form == b.form && a.keyId == b.keyId && a.signature == b.signature &&
           a.trustedComment == b.trustedComment && a.globalSignature == b.globalSignature;
}

// Seeds for both branches. Each signature file appears raw and as base64 behind byte 0 (even, the
// signature branch). The key appears as a key file, as base64 of that file, and as base64 of the
// bare 42-byte key line (2 + 8 + 32) behind byte 1 (odd, the key branch).
QList<QByteArray> seeds() {
    QList<QByteArray> out;
    for (const QByteArray& file : signer().files) {
        out << QByteArray(1, '\0') + file << QByteArray(1, '\0') + file.toBase64();
    }
    QByteArray keyLine("Ed");
    keyLine.append(reinterpret_cast<const char*>(signer().keyId.data()), 8);
    keyLine.append(reinterpret_cast<const char*>(signer().publicKey.data()), 32);
    const QByteArray keyFile = "untrusted comment: fuzz public key\n" + keyLine.toBase64() + "\n";
    for (const QByteArray& text : {keyFile, keyFile.toBase64(), keyLine.toBase64()}) {
        out << QByteArray(1, '\1') + text;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::silenceQtLogging();
    // If the seed folder variable is set, the seeds are written and the process exits here, before
    // any input is run.
    fuzz::writeSeedsIfAsked(seeds());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An empty input has no first byte to choose a branch, so it is skipped.
    if (size == 0) {
        return 0;
    }
    const QByteArray text = fuzz::bytesOf(data + 1, size - 1);
    if (data[0] % 2 == 1) {
        const auto key = parsePublicKey(text);
        if (const auto* parsed = std::get_if<PublicKey>(&key)) {
            // The key id is eight bytes, printed at two digits per byte.
            fuzz::require(parsed->keyIdText().size() == 16, "a key id prints as 16 digits");
        } else {
            fuzz::require(!std::get<QString>(key).isEmpty(), "a refused key says why");
        }
        return 0;
    }
    const auto parsed = parseSignature(text);
    if (const auto* error = std::get_if<QString>(&parsed)) {
        fuzz::require(!error->isEmpty(), "a refused signature says why");
        return 0;
    }
    const Signature& signature = std::get<Signature>(parsed);
    if (const auto version = signedVersion(signature.trustedComment)) {
        fuzz::require(!version->isEmpty(), "a signed version is never empty");
    }
    // Every parsed signature is verified against the fixed key and message. Success must match one
    // of the four made signatures; failure must carry a message.
    const auto problem =
        verify(signer().key, signature, reinterpret_cast<const std::uint8_t*>(kMessage.constData()),
               static_cast<std::size_t>(kMessage.size()));
    if (!problem) {
        bool known = false;
        for (const Signature& made : signer().made) {
            known = known || sameSignature(made, signature);
        }
        fuzz::require(known, "only a signature the key made verifies");
    } else {
        fuzz::require(!problem->isEmpty(), "a failed verification says why");
    }
    return 0;
}
