/*
 * Reads a package release feed from JSON, checks it against the package name and download path
 * this build expects, and compares dotted versions. decodeArchRelease checks only the member types
 * and returns the first problem as text. isValidArchRelease then checks the values. toJson writes
 * the same members back.
 */
#include "package_channel/arch_release.h"

#include "text/ascii_digits.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>
#include <QStringList>

#include <cmath>

namespace helmbay::package_channel {

namespace {

using text::isAsciiDigits;

// Accepts exactly 64 hexadecimal characters in either case; any other length fails before the
// loop.
bool isHex64(const QString& text) {
    if (text.size() != 64) {
        return false;
    }
    for (const QChar c : text) {
        const bool hex = (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                         (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
                         (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
        if (!hex) {
            return false;
        }
    }
    return true;
}

std::optional<std::uint64_t> unsigned64(const QJsonValue& value) {
    if (!value.isDouble()) {
        return std::nullopt;
    }
    const double number = value.toDouble();
    // 2^64 is the first value that no longer fits.
    if (!(number >= 0) || number >= 18446744073709551616.0 || std::floor(number) != number) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(number);
}

}  // namespace

QJsonObject ArchRelease::toJson() const {
    return QJsonObject{
        {QStringLiteral("version"), version},
        {QStringLiteral("architecture"), architecture},
        {QStringLiteral("filename"), filename},
        {QStringLiteral("url"), url},
        {QStringLiteral("sha256"), sha256},
        {QStringLiteral("bytes"), static_cast<double>(bytes)},
    };
}

std::variant<ArchRelease, QString> decodeArchRelease(const QByteArray& body) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError) {
        return QStringLiteral("the feed is not JSON: %1 at offset %2")
            .arg(error.errorString())
            .arg(error.offset);
    }
    if (!document.isObject()) {
        return QStringLiteral("the feed is not a JSON object");
    }
    const QJsonObject object = document.object();
    ArchRelease release;
    // Members are checked in this order, so the first one missing or not a string is the one
    // reported. A null member counts as not a string, and members not listed here are ignored.
    const std::pair<const char*, QString*> texts[] = {{"version", &release.version},
                                                      {"architecture", &release.architecture},
                                                      {"filename", &release.filename},
                                                      {"url", &release.url},
                                                      {"sha256", &release.sha256}};
    for (const auto& [name, out] : texts) {
        const QJsonValue value = object.value(QLatin1String(name));
        if (value.isUndefined()) {
            return QStringLiteral("missing member `%1`").arg(QLatin1String(name));
        }
        if (!value.isString()) {
            return QStringLiteral("member `%1` is not a string").arg(QLatin1String(name));
        }
        *out = value.toString();
    }
    const QJsonValue bytes = object.value(QStringLiteral("bytes"));
    if (bytes.isUndefined()) {
        return QStringLiteral("missing member `bytes`");
    }
    // A missing value is reported separately. A non-number, a negative or fractional number, or a
    // value of 2^64 or more all get the same message.
    const auto size = unsigned64(bytes);
    if (!size) {
        return QStringLiteral("member `bytes` is not an unsigned 64-bit integer");
    }
    release.bytes = *size;
    return release;
}

bool isValidArchRelease(const ArchRelease& release, const QString& releaseServerUrl) {
    // The version must have exactly three dot-separated parts, so "1.4" fails on its count of
    // parts.
    const QStringList parts = release.version.split(QLatin1Char('.'));
    if (parts.size() != 3 || !isAsciiDigits(parts[0]) || !isAsciiDigits(parts[1]) ||
        !isAsciiDigits(parts[2])) {
        return false;
    }
    if (release.architecture != QLatin1String("x86_64")) {
        return false;
    }
    // For version 1.4.2 the only accepted name is helmbay-1.4.2-1-x86_64.pkg.tar.zst. The URL must
    // be exactly releaseServerUrl followed by /releases/helmbay-v1.4.2/arch/ and that name, with
    // no normalisation.
    const QString filename = QStringLiteral("helmbay-%1-1-x86_64.pkg.tar.zst").arg(release.version);
    if (release.filename != filename) {
        return false;
    }
    if (release.url != releaseServerUrl + QStringLiteral("/releases/helmbay-v") + release.version +
                           QStringLiteral("/arch/") + filename) {
        return false;
    }
    if (!isHex64(release.sha256)) {
        return false;
    }
    // A size of zero is refused, as is anything above kMaxPackageBytes.
    return release.bytes >= 1 && release.bytes <= kMaxPackageBytes;
}

// Returns -1, 0 or 1 by comparing the dot-separated parts as numbers from the left: "1.10.0"
// against "1.9.3" gives 1, since 10 > 9.
int compareVersionParts(const QString& a, const QString& b) {
    const QStringList left = a.split(QLatin1Char('.'));
    const QStringList right = b.split(QLatin1Char('.'));
    // A part that is not all ASCII digits, or is too large for 64 bits, counts as 0.
    const auto valueOf = [](const QString& part) -> std::uint64_t {
        if (!isAsciiDigits(part)) {
            return 0;
        }
        bool ok = false;
        const std::uint64_t value = part.toULongLong(&ok);
        return ok ? value : 0;
    };
    const qsizetype common = std::min(left.size(), right.size());
    for (qsizetype i = 0; i < common; ++i) {
        const std::uint64_t x = valueOf(left[i]);
        const std::uint64_t y = valueOf(right[i]);
        if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    // When all shared parts are equal, the longer list is greater, so "1.2" against "1.2.0" gives
    // -1.
    if (left.size() == right.size()) {
        return 0;
    }
    return left.size() < right.size() ? -1 : 1;
}

}  // namespace helmbay::package_channel
