/*
 * Reads a scenario's JSON array of releases. For each entry it checks the members, the X.Y.Z
 * version, that no version repeats and the type of each optional field, and it replaces releases_
 * only when the whole array passes. A bundle is the contents of a file, and a package is either a
 * file's contents or, for {"bytes": N}, N bytes generated from the version. latestWith and find
 * return pointers into releases_, and summary reports each release with its artefact sizes.
 */
#include "release/release_catalog.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace sim::release {

namespace {

// 256 MiB, which is 268435456 bytes, is the limit for artefacts read from files and for generated
// packages.
constexpr qint64 kMaxArtefactBytes = qint64{256} * 1024 * 1024;

// Resolves a relative path against baseDir and prefixes any error with the JSON path in at. The
// size is checked before readAll, so an oversized file is never loaded; error must be non-null.
std::optional<QByteArray> readArtefact(const QString& path, const QString& baseDir,
                                       const QString& at, QString* error) {
    QFile file(QDir(baseDir).absoluteFilePath(path));
    if (!file.open(QIODevice::ReadOnly)) {
        *error =
            QStringLiteral("%1: cannot read %2: %3").arg(at, file.fileName(), file.errorString());
        return std::nullopt;
    }
    if (file.size() > kMaxArtefactBytes) {
        *error = QStringLiteral("%1: %2 is larger than 256 MiB").arg(at, file.fileName());
        return std::nullopt;
    }
    return file.readAll();
}

// Bytes that look like nothing in particular and are the same in every run.
QByteArray generatedBytes(qint64 size, const QString& version) {
    QByteArray out(size, '\0');
    // The low bit is forced to 1 so the seed is never zero, because a zero state would make the
    // xorshift below produce only zero bytes.
    quint32 state = qHash(version) | 1U;
    for (qint64 i = 0; i < size; ++i) {
        // One xorshift32 step with shifts 13, 17 and 5; the low byte of each new state becomes the
        // next output byte.
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        out[i] = static_cast<char>(state & 0xFF);
    }
    return out;
}

// Splits on dots and converts each part to a number, so "1.10.0" becomes [1, 10, 0]. A part that
// is not a number becomes 0.
QList<quint64> partsOf(const QString& version) {
    QList<quint64> parts;
    for (const QString& part : version.split(QLatin1Char('.'))) {
        parts << part.toULongLong();
    }
    return parts;
}

}  // namespace

// Compares the number lists lexicographically, so 1.9.3 < 1.10.0 even though the strings compare
// the other way.
bool versionLess(const QString& a, const QString& b) { return partsOf(a) < partsOf(b); }

// Builds the new list in a local and assigns it only at the end, so each failure leaves releases_
// as it was. An absent or null value gives an empty catalog.
bool ReleaseCatalog::read(const QJsonValue& value, const QString& baseDir, QString* error) {
    static const QRegularExpression kVersion(QStringLiteral("^\\d{1,9}\\.\\d{1,9}\\.\\d{1,9}$"));
    const QString root = QStringLiteral("$.releases");
    QList<Release> releases;
    if (value.isUndefined() || value.isNull()) {
        releases_ = releases;
        return true;
    }
    if (!value.isArray()) {
        *error = root + QStringLiteral(": must be an array");
        return false;
    }
    const QJsonArray array = value.toArray();
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QString at = QStringLiteral("%1[%2]").arg(root).arg(i);
        if (!array[i].isObject()) {
            *error = at + QStringLiteral(": must be an object");
            return false;
        }
        const QJsonObject object = array[i].toObject();
        // Unknown members are rejected before any value is checked, so a misspelt key is reported
        // even when the rest of the entry is valid.
        for (auto it = object.begin(); it != object.end(); ++it) {
            static const QStringList kKnown{QStringLiteral("version"), QStringLiteral("notes"),
                                            QStringLiteral("pubDate"), QStringLiteral("bundle"),
                                            QStringLiteral("package")};
            if (!kKnown.contains(it.key())) {
                *error = QStringLiteral("%1.%2: is not a member of a release (known: %3)")
                             .arg(at, it.key(), kKnown.join(QStringLiteral(", ")));
                return false;
            }
        }
        Release release;
        release.version = object.value(QStringLiteral("version")).toString();
        if (!kVersion.match(release.version).hasMatch()) {
            *error = at + QStringLiteral(".version: must be a version X.Y.Z");
            return false;
        }
        for (const Release& other : releases) {
            if (other.version == release.version) {
                *error = at + QStringLiteral(".version: %1 is listed twice").arg(release.version);
                return false;
            }
        }
        for (const auto& [name, out] :
             {std::pair{"notes", &release.notes}, std::pair{"pubDate", &release.pubDate}}) {
            const QJsonValue text = object.value(QLatin1String(name));
            // An absent value is allowed and becomes an empty string; null or any other type is
            // rejected.
            if (!text.isUndefined() && !text.isString()) {
                *error = QStringLiteral("%1.%2: must be a string").arg(at, QLatin1String(name));
                return false;
            }
            *out = text.toString();
        }
        const QJsonValue bundle = object.value(QStringLiteral("bundle"));
        if (bundle.isString()) {
            release.bundle = readArtefact(bundle.toString(), baseDir, at + ".bundle", error);
            if (!release.bundle) {
                return false;
            }
        } else if (!bundle.isUndefined()) {
            *error = at + QStringLiteral(".bundle: must be the path of a bundle file");
            return false;
        }
        const QJsonValue package = object.value(QStringLiteral("package"));
        if (package.isString()) {
            release.package = readArtefact(package.toString(), baseDir, at + ".package", error);
            if (!release.package) {
                return false;
            }
        } else if (package.isObject()) {
            // A missing or non-numeric bytes member reads as -1 and so fails the range check.
            const double bytes = package.toObject().value(QStringLiteral("bytes")).toDouble(-1);
            // N must be a whole number from 1 to 268435456 and bytes must be the only member.
            // {"bytes": 1024} passes, while 1.5, 0 or an extra member fails.
            if (bytes < 1 || bytes > kMaxArtefactBytes || bytes != double(qint64(bytes)) ||
                package.toObject().size() != 1) {
                *error = at + QStringLiteral(".package: {\"bytes\": N} with N from 1 to 268435456");
                return false;
            }
            // The seed comes from the version, so the same version always yields the same package
            // bytes and therefore the same hash.
            release.package = generatedBytes(qint64(bytes), release.version);
        } else if (!package.isUndefined()) {
            *error = at + QStringLiteral(".package: must be a file path or {\"bytes\": N}");
            return false;
        }
        releases << release;
    }
    releases_ = releases;
    return true;
}

// Returns the highest version among releases that have the artefact the member pointer selects, or
// nullptr when none has it. versionLess is strict, so of "01.0.0" and "1.0.0", which compare
// equal, the one listed first wins.
const Release* ReleaseCatalog::latestWith(std::optional<QByteArray> Release::*artefact) const {
    const Release* latest = nullptr;
    for (const Release& release : releases_) {
        if ((release.*artefact) && (!latest || versionLess(latest->version, release.version))) {
            latest = &release;
        }
    }
    return latest;
}

// Uses an exact string match, so "1.0.0" does not find a release listed as "01.0.0".
const Release* ReleaseCatalog::find(const QString& version) const {
    for (const Release& release : releases_) {
        if (release.version == version) {
            return &release;
        }
    }
    return nullptr;
}

// Writes pubDate under the key "pub_date" and adds bundle_bytes or package_bytes only for the
// artefacts the release has.
QJsonArray ReleaseCatalog::summary() const {
    QJsonArray list;
    for (const Release& release : releases_) {
        QJsonObject item{
            {"version", release.version}, {"notes", release.notes}, {"pub_date", release.pubDate}};
        if (release.bundle) {
            item.insert("bundle_bytes", release.bundle->size());
        }
        if (release.package) {
            item.insert("package_bytes", release.package->size());
        }
        list.append(item);
    }
    return list;
}

}  // namespace sim::release
