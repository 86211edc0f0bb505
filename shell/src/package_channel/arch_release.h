#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <optional>
#include <variant>

namespace helmbay::package_channel {

inline constexpr std::uint64_t kMaxPackageBytes = 524'288'000;  // 500 MiB

// One release of the Linux package as the package feed describes it.
struct ArchRelease {
    QString version;
    QString architecture;
    QString filename;
    QString url;
    QString sha256;
    std::uint64_t bytes = 0;

    QJsonObject toJson() const;
};

// Reads the feed's body: every member present with its JSON type, bytes an unsigned 64-bit
// integer. Returns why it does not decode otherwise.
std::variant<ArchRelease, QString> decodeArchRelease(const QByteArray& body);

// The release rules in their order (version, architecture, filename, url, sha256, bytes).
bool isValidArchRelease(const ArchRelease& release, const QString& releaseServerUrl);

// Compares two versions part by part ("." separated, each part an unsigned decimal; a part that
// does not read counts as 0); with equal common parts the one with more parts is greater.
int compareVersionParts(const QString& a, const QString& b);

}  // namespace helmbay::package_channel
