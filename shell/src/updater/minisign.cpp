/*
 * Parses minisign public keys and signatures from text and checks Ed25519 signatures over data
 * with libsodium. Both parsers cap the input size, undo one optional extra layer of Base64 with
 * unwrapped, split the text into lines with linesOf, decode each key or signature line with strict
 * Base64, and copy fixed-length byte runs into the structs. verify takes a parsed PublicKey and
 * Signature, compares their key ids, checks the signature over the data or over its BLAKE2b
 * digest, then checks the global signature over the signature and the trusted comment.
 * signedVersion reads a field from that trusted comment.
 */
#include "updater/minisign.h"

#include <sodium.h>

#include <QList>

#include <algorithm>
#include <cstring>

namespace helmbay::updater {

namespace {

// These byte counts are checked exactly after decoding, so copyInto's fixed offsets 2 and 10
// always stay inside the decoded buffer.
constexpr std::size_t kKeyBytes = 2 + 8 + 32;        // "Ed", key id, key
constexpr std::size_t kSignatureBytes = 2 + 8 + 64;  // form, key id, signature
constexpr std::size_t kGlobalSignatureBytes = 64;
// Larger input is rejected before any splitting or decoding, which bounds the work done on
// arbitrary text.
constexpr qsizetype kMaxTextBytes = 4096;

const QByteArray kUntrusted = QByteArrayLiteral("untrusted comment:");
const QByteArray kTrusted = QByteArrayLiteral("trusted comment: ");

bool sodiumReady() {
    // The static local runs sodium_init once per process; it returns 0 on success and 1 when the
    // library was already set up, so any non-negative value counts as ready.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

std::optional<QByteArray> strictBase64(const QByteArray& text) {
    // Empty text would decode to an empty buffer without error, so it is refused here rather than
    // reported as a valid zero-length value.
    if (text.isEmpty()) {
        return std::nullopt;
    }
    auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        return std::nullopt;
    }
    return *decoded;
}

// Splits text into lines without their "\n" or "\r\n" ends; a final empty line is dropped.
QList<QByteArray> linesOf(const QByteArray& text) {
    QList<QByteArray> lines = text.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) {
        lines.removeLast();
    }
    for (QByteArray& line : lines) {
        if (line.endsWith('\r')) {
            line.chop(1);
        }
    }
    return lines;
}

// Text that is itself a Base64 encoding of a minisign file (one line, no comment) is decoded once.
QByteArray unwrapped(const QByteArray& text) {
    const QByteArray trimmed = text.trimmed();
    // Text already in file form, or text spread over several lines, cannot be a single Base64 line
    // and is passed through unchanged.
    if (trimmed.startsWith(kUntrusted) || trimmed.contains('\n')) {
        return text;
    }
    // The decoded form is accepted only when it itself begins with the untrusted comment; a bare
    // key line also decodes, but to bytes starting with the algorithm tag, so it stays as it was.
    if (auto decoded = strictBase64(trimmed);
        decoded && decoded->trimmed().startsWith(kUntrusted)) {
        return *decoded;
    }
    return text;
}

template <std::size_t N>
void copyInto(std::array<std::uint8_t, N>& out, const QByteArray& bytes, qsizetype offset) {
    // Precondition: bytes holds at least offset + N bytes; every caller checks the exact decoded
    // size before copying.
    std::memcpy(out.data(), bytes.constData() + offset, N);
}

}  // namespace

QString PublicKey::keyIdText() const {
    // The tools print the id as a little-endian 64-bit number.
    QString text;
    // The id bytes are walked from last to first, two digits each, so ids 01 02 … 08 print as
    // 0807060504030201.
    for (auto it = keyId.rbegin(); it != keyId.rend(); ++it) {
        text += QStringLiteral("%1").arg(static_cast<uint>(*it), 2, 16, QLatin1Char('0')).toUpper();
    }
    return text;
}

std::variant<PublicKey, QString> parsePublicKey(const QByteArray& input) {
    const QString invalid = QStringLiteral("The updater public key is not a minisign public key.");
    if (input.size() > kMaxTextBytes) {
        return invalid;
    }
    const QList<QByteArray> lines = linesOf(unwrapped(input.trimmed()));
    QByteArray keyLine;
    // One line is a bare key line; two lines must be a comment followed by the key; any other
    // count is refused.
    if (lines.size() == 1) {
        keyLine = lines[0].trimmed();
    } else if (lines.size() == 2 && lines[0].startsWith(kUntrusted)) {
        keyLine = lines[1].trimmed();
    } else {
        return invalid;
    }
    const auto bytes = strictBase64(keyLine);
    if (!bytes || static_cast<std::size_t>(bytes->size()) != kKeyBytes) {
        return invalid;
    }
    // Offset 2 skips the tag and offset 10 skips the tag plus the 8-byte key id.
    if (!bytes->startsWith("Ed")) {
        return QStringLiteral("The updater public key is not an Ed25519 key.");
    }
    PublicKey key;
    copyInto(key.keyId, *bytes, 2);
    copyInto(key.key, *bytes, 10);
    return key;
}

std::variant<Signature, QString> parseSignature(const QByteArray& input) {
    const QString invalid = QStringLiteral("The update signature is not a minisign signature.");
    if (input.size() > kMaxTextBytes) {
        return invalid;
    }
    const QList<QByteArray> lines = linesOf(unwrapped(input));
    // A signature file is exactly four lines: untrusted comment, signature line, trusted comment,
    // global signature line.
    if (lines.size() != 4 || !lines[0].startsWith(kUntrusted) || !lines[2].startsWith(kTrusted)) {
        return invalid;
    }
    const auto bytes = strictBase64(lines[1].trimmed());
    const auto global = strictBase64(lines[3].trimmed());
    if (!bytes || static_cast<std::size_t>(bytes->size()) != kSignatureBytes || !global ||
        static_cast<std::size_t>(global->size()) != kGlobalSignatureBytes) {
        return invalid;
    }
    Signature signature;
    // The tag chooses how verify checks the data: "Ed" over the bytes themselves, "ED" over their
    // digest.
    if (bytes->startsWith("Ed")) {
        signature.form = SignatureForm::Plain;
    } else if (bytes->startsWith("ED")) {
        signature.form = SignatureForm::Prehashed;
    } else {
        return QStringLiteral("The update signature uses an unknown algorithm.");
    }
    copyInto(signature.keyId, *bytes, 2);
    copyInto(signature.signature, *bytes, 10);
    signature.trustedComment = lines[2].mid(kTrusted.size());
    copyInto(signature.globalSignature, *global, 0);
    return signature;
}

std::optional<QString> verify(const PublicKey& key, const Signature& signature,
                              const std::uint8_t* data, std::size_t size) {
    if (!sodiumReady()) {
        return QStringLiteral("The signature library could not be initialised.");
    }
    // A temporary PublicKey holding only the signer's id lets keyIdText format it the same way as
    // the trusted key.
    if (signature.keyId != key.keyId) {
        PublicKey signer;
        signer.keyId = signature.keyId;
        return QStringLiteral(
                   "The update was signed with another key (key id %1); this build trusts key "
                   "id %2.")
            .arg(signer.keyIdText(), key.keyIdText());
    }

    int verdict = -1;
    if (signature.form == SignatureForm::Prehashed) {
        // An unkeyed BLAKE2b digest of crypto_generichash_BYTES_MAX bytes is what the prehashed
        // form signs.
        std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
        crypto_generichash_state state;
        crypto_generichash_init(&state, nullptr, 0, digest.size());
        crypto_generichash_update(&state, data, size);
        crypto_generichash_final(&state, digest.data(), digest.size());
        verdict = crypto_sign_verify_detached(signature.signature.data(), digest.data(),
                                              digest.size(), key.key.data());
    } else {
        verdict =
            crypto_sign_verify_detached(signature.signature.data(), data, size, key.key.data());
    }
    if (verdict != 0) {
        return QStringLiteral("The update signature does not match the downloaded file.");
    }

    // The trusted comment is only trusted through the global signature over both.
    QByteArray global(reinterpret_cast<const char*>(signature.signature.data()),
                      static_cast<qsizetype>(signature.signature.size()));
    // The global signature covers the 64 signature bytes followed directly by the trusted comment
    // text, with no separator.
    global += signature.trustedComment;
    if (crypto_sign_verify_detached(signature.globalSignature.data(),
                                    reinterpret_cast<const unsigned char*>(global.constData()),
                                    static_cast<unsigned long long>(global.size()),
                                    key.key.data()) != 0) {
        return QStringLiteral("The trusted comment of the update signature was altered.");
    }
    return std::nullopt;
}

std::optional<QString> signedVersion(const QByteArray& trustedComment) {
    QByteArray normalised = trustedComment;
    normalised.replace('\t', ' ');
    for (const QByteArray& field : normalised.split(' ')) {
        // A field reading "version:" with nothing after it is skipped; for
        // "timestamp:1\tversion:1.2.3" the tab becomes a space and "1.2.3" is returned.
        if (field.startsWith("version:") && field.size() > 8) {
            return QString::fromUtf8(field.mid(8));
        }
    }
    return std::nullopt;
}

}  // namespace helmbay::updater
