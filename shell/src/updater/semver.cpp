/*
 * Parses, prints and orders semantic versions. parse splits off the build part at the first "+",
 * then the pre-release part at the first "-", and requires exactly three numeric core fields
 * without leading zeros. Comparison goes by major, minor and patch, then by pre-release
 * identifiers, and ignores build metadata entirely. toString puts the parts back together in the
 * same order.
 */
#include "updater/semver.h"

#include "text/ascii_digits.h"

namespace helmbay::updater {

namespace {

using text::isAsciiDigits;

// A numeric identifier: digits without a leading zero (a lone "0" is fine).
std::optional<std::uint64_t> numeric(const QString& text) {
    // "0" passes but "01" does not; values that overflow 64 bits make toULongLong fail and are
    // refused as well.
    if (!isAsciiDigits(text) || (text.size() > 1 && text.front() == QLatin1Char('0'))) {
        return std::nullopt;
    }
    bool ok = false;
    const std::uint64_t value = text.toULongLong(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

bool isIdentifier(const QString& text) {
    if (text.isEmpty()) {
        return false;
    }
    for (const QChar c : text) {
        const bool allowed = (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                             (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                             (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                             c == QLatin1Char('-');
        if (!allowed) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<SemVer> SemVer::parse(const QString& text) {
    QString rest = text;
    SemVer version;
    // The build is cut first because it may itself contain "-" characters. An empty build, as in
    // "1.0.0+", splits to one empty part and is rejected.
    if (const qsizetype plus = rest.indexOf(QLatin1Char('+')); plus >= 0) {
        version.build = rest.mid(plus + 1);
        rest.truncate(plus);
        for (const QString& part : version.build.split(QLatin1Char('.'))) {
            if (!isIdentifier(part)) {
                return std::nullopt;
            }
        }
    }
    // Only the first "-" ends the core, so "1.0.0-rc-1" has the single pre-release identifier
    // "rc-1".
    if (const qsizetype dash = rest.indexOf(QLatin1Char('-')); dash >= 0) {
        version.preRelease = rest.mid(dash + 1).split(QLatin1Char('.'));
        rest.truncate(dash);
        for (const QString& part : version.preRelease) {
            // An all-digit pre-release identifier must also be a valid number, so "01" is refused;
            // build identifiers may keep leading zeros.
            if (!isIdentifier(part) || (isAsciiDigits(part) && !numeric(part))) {
                return std::nullopt;
            }
        }
    }
    const QStringList core = rest.split(QLatin1Char('.'));
    if (core.size() != 3) {
        return std::nullopt;
    }
    const auto major = numeric(core[0]);
    const auto minor = numeric(core[1]);
    const auto patch = numeric(core[2]);
    if (!major || !minor || !patch) {
        return std::nullopt;
    }
    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;
    return version;
}

QString SemVer::toString() const {
    QString text = QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(patch);
    if (!preRelease.isEmpty()) {
        text += QLatin1Char('-') + preRelease.join(QLatin1Char('.'));
    }
    if (!build.isEmpty()) {
        text += QLatin1Char('+') + build;
    }
    return text;
}

std::strong_ordering operator<=>(const SemVer& a, const SemVer& b) {
    if (auto c = a.major <=> b.major; std::is_neq(c)) {
        return c;
    }
    if (auto c = a.minor <=> b.minor; std::is_neq(c)) {
        return c;
    }
    if (auto c = a.patch <=> b.patch; std::is_neq(c)) {
        return c;
    }
    // A release is greater than any of its pre-releases.
    if (a.preRelease.isEmpty() || b.preRelease.isEmpty()) {
        return a.preRelease.isEmpty() <=> b.preRelease.isEmpty();
    }
    const qsizetype common = std::min(a.preRelease.size(), b.preRelease.size());
    for (qsizetype i = 0; i < common; ++i) {
        const QString& x = a.preRelease[i];
        const QString& y = b.preRelease[i];
        const bool xNumeric = isAsciiDigits(x);
        const bool yNumeric = isAsciiDigits(y);
        if (xNumeric && yNumeric) {
            // Digits compare as numbers, so "2" sorts before "11".
            if (auto c = x.toULongLong() <=> y.toULongLong(); std::is_neq(c)) {
                return c;
            }
        } else if (xNumeric != yNumeric) {
            // Numeric identifiers come before alphanumeric ones.
            return xNumeric ? std::strong_ordering::less : std::strong_ordering::greater;
        } else if (const int c = QString::compare(x, y, Qt::CaseSensitive); c != 0) {
            return c < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
        }
    }
    // When all shared identifiers are equal, the longer list is greater: alpha sorts before
    // alpha.1.
    return a.preRelease.size() <=> b.preRelease.size();
}

}  // namespace helmbay::updater
