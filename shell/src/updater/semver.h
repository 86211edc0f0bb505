#pragma once

#include <QString>
#include <QStringList>

#include <compare>
#include <cstdint>
#include <optional>

namespace helmbay::updater {

// A semantic version (MAJOR.MINOR.PATCH, an optional pre-release after "-" and optional build
// metadata after "+"), ordered by semantic-version precedence: build metadata does not count and
// a pre-release comes before its release.
struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    QStringList preRelease;
    QString build;

    static std::optional<SemVer> parse(const QString& text);
    QString toString() const;

    friend std::strong_ordering operator<=>(const SemVer& a, const SemVer& b);
    friend bool operator==(const SemVer& a, const SemVer& b) { return std::is_eq(a <=> b); }
};

}  // namespace helmbay::updater
