// Bodies of the Linux package feed. A release that passes the rules names a version of three
// decimal parts, the package file of exactly that version under the release server, a SHA-256
// digest and a size within the limit; and it reads back from its own JSON unchanged.

#include "fuzz_support.h"
#include "package_channel/arch_release.h"

#include <QJsonDocument>

using helmbay::package_channel::ArchRelease;
using helmbay::package_channel::decodeArchRelease;
using helmbay::package_channel::isValidArchRelease;
using helmbay::package_channel::kMaxPackageBytes;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::silenceQtLogging();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString server = QStringLiteral("https://releases.tavrune.example");
    const auto decoded = decodeArchRelease(fuzz::bytesOf(data, size));
    if (const auto* error = std::get_if<QString>(&decoded)) {
        fuzz::require(!error->isEmpty(), "a refused feed says why");
        return 0;
    }
    const ArchRelease& release = std::get<ArchRelease>(decoded);
    if (!isValidArchRelease(release, server)) {
        return 0;
    }
    fuzz::require(release.bytes >= 1 && release.bytes <= kMaxPackageBytes,
                  "a package size within the limit");
    fuzz::require(release.sha256.size() == 64, "a SHA-256 digest of 64 digits");
    fuzz::require(release.url.startsWith(server + QStringLiteral("/releases/")),
                  "a package under the release server", release.url);
    fuzz::require(!release.filename.contains(QLatin1Char('/')) &&
                      !release.filename.contains(QStringLiteral("..")),
                  "a package file name stays a file name", release.filename);

    const auto again =
        decodeArchRelease(QJsonDocument(release.toJson()).toJson(QJsonDocument::Compact));
    const auto* back = std::get_if<ArchRelease>(&again);
    fuzz::require(back != nullptr && back->version == release.version && back->url == release.url &&
                      back->sha256 == release.sha256 && back->bytes == release.bytes,
                  "a valid release reads back from its own JSON");
    return 0;
}
