#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace helmbay::updater {

// Bounds on what one bundle may unpack to.
struct UnpackLimits {
    qint64 maxTotalBytes = qint64{2} * 1024 * 1024 * 1024;
    int maxEntries = 20000;
    int maxPathBytes = 1024;
};

// Unpacks a gzip-compressed tar archive (ustar, with pax or GNU long names) into destination,
// an empty directory that the caller created. Only regular files and directories are accepted:
// links, devices, absolute names and names that climb out with ".." fail the whole archive.
// Files keep only their executable bit (0755 or 0644). Every file and directory is flushed to
// the disk before this returns. Returns the error message, or nullopt on success; on failure the
// caller removes the destination.
std::optional<QString> unpackBundle(const QString& archivePath, const QString& destination,
                                    const UnpackLimits& limits = {});

}  // namespace helmbay::updater
