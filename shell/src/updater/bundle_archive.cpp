/*
 * Unpacks a gzip-compressed tar archive into a fresh folder and refuses anything but plain files
 * and folders. GzipReader inflates the file on demand, so unpackBundle pulls 512-byte headers and
 * their padded payloads straight from the stream, with no temporary tar file. Each header is
 * checked for its checksum, its "ustar" magic and its octal fields. Pax and GNU long-name entries
 * supply the name and size of the entry that follows them, and every name passes safeComponents
 * before anything is created. Folders already confirmed as real directories are kept in a set,
 * which is also the list of directories flushed at the end.
 */
#include "updater/bundle_archive.h"

#include <QByteArray>
#include <QFile>
#include <QSet>
#include <QStringList>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>

namespace helmbay::updater {

namespace {

// Tar works in 512-byte blocks: each header is one block, and each payload is padded to a whole
// number of blocks.
constexpr int kBlock = 512;

// Reads errno when called, so it must run right after the failing system call, before anything
// else can change errno.
QString systemError(const QString& what) {
    return QStringLiteral("%1: %2").arg(what, QString::fromLocal8Bit(std::strerror(errno)));
}

// Closes a file descriptor when it goes out of scope.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    // Copying is deleted so that two objects never close the same descriptor.
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes now and reports whether close succeeded.
    bool close() {
        // Marks the descriptor closed before calling close, so the destructor does not close it
        // again even when close fails.
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

// Decompresses a gzip file on demand.
class GzipReader {
public:
    // The constructor sets error_ instead of throwing, and callers check error() before reading.
    explicit GzipReader(const QString& path)
        : fd_(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC)) {
        if (!fd_.valid()) {
            error_ = systemError(QStringLiteral("Cannot open the update bundle"));
            return;
        }
        // A window-bits value of 16 + MAX_WBITS makes zlib accept only a gzip wrapper, not raw or
        // zlib-wrapped data.
        if (inflateInit2(&stream_, 16 + MAX_WBITS) != Z_OK) {
            error_ = QStringLiteral("Cannot start decompressing the update bundle.");
            return;
        }
        // Records that inflateEnd is owed; when open or init fails, the destructor must not call
        // it.
        initialised_ = true;
    }
    ~GzipReader() {
        if (initialised_) {
            inflateEnd(&stream_);
        }
    }
    GzipReader(const GzipReader&) = delete;
    GzipReader& operator=(const GzipReader&) = delete;

    // Fills out with exactly size bytes; false at a premature end or on an error.
    bool read(char* out, std::size_t size) {
        // Errors are sticky: once error_ is set, every later read fails with the same message.
        if (!error_.isEmpty()) {
            return false;
        }
        stream_.next_out = reinterpret_cast<Bytef*>(out);
        stream_.avail_out = static_cast<uInt>(size);
        // Each round either refills the input from the file or inflates more, and the loop ends
        // only when the caller's buffer is full.
        while (stream_.avail_out > 0) {
            // The gzip stream has ended but the caller still wants bytes, so the archive is
            // shorter than its headers claim; bytes after the end of the gzip stream are never
            // decompressed.
            if (ended_) {
                error_ = QStringLiteral("The update bundle is truncated.");
                return false;
            }
            if (stream_.avail_in == 0) {
                // Reads up to 64 KiB at a time; a read that returns 0 before the stream ends means
                // the file is cut off.
                const ssize_t got = ::read(fd_.get(), input_.data(), input_.size());
                if (got < 0) {
                    error_ = systemError(QStringLiteral("Cannot read the update bundle"));
                    return false;
                }
                if (got == 0) {
                    error_ = QStringLiteral("The update bundle is truncated.");
                    return false;
                }
                stream_.next_in = reinterpret_cast<Bytef*>(input_.data());
                stream_.avail_in = static_cast<uInt>(got);
            }
            const int status = inflate(&stream_, Z_NO_FLUSH);
            if (status == Z_STREAM_END) {
                ended_ = true;
            } else if (status != Z_OK && status != Z_BUF_ERROR) {
                error_ = QStringLiteral("The update bundle is not a valid gzip file.");
                return false;
            }
        }
        return true;
    }

    const QString& error() const { return error_; }

private:
    Fd fd_;
    z_stream stream_{};
    bool initialised_ = false;
    bool ended_ = false;
    // Holds compressed bytes between reads: stream_.next_in points into it and stream_.avail_in
    // counts the bytes not yet used.
    std::array<char, 64 * 1024> input_{};
    QString error_;
};

// Parses a tar numeric field: leading spaces, then octal digits, then only spaces or NULs up to
// width. For "0000644\0" with width 8 it returns 420. A field with no digits, or with any other
// character after the digits, yields nullopt. The check before each step stops at values above
// 2^56, so one more multiply by 8 cannot overflow qint64.
std::optional<qint64> octal(const char* field, int width) {
    qint64 value = 0;
    int i = 0;
    while (i < width && field[i] == ' ') {
        ++i;
    }
    bool any = false;
    for (; i < width && field[i] >= '0' && field[i] <= '7'; ++i) {
        if (value > (qint64{1} << 56)) {
            return std::nullopt;
        }
        value = value * 8 + (field[i] - '0');
        any = true;
    }
    for (; i < width; ++i) {
        if (field[i] != ' ' && field[i] != '\0') {
            return std::nullopt;
        }
    }
    return any ? std::optional(value) : std::nullopt;
}

// A tar text field ends at its first NUL or at its full width, whichever comes first, so a
// 100-byte name with no NUL keeps all 100 bytes.
QByteArray fieldText(const char* field, int width) {
    return QByteArray(field, static_cast<qsizetype>(strnlen(field, static_cast<size_t>(width))));
}

// The stored checksum is the octal field at offset 148. The sum covers all 512 bytes as unsigned
// values, with the 8 checksum bytes counted as spaces (8 × 32 = 256), because the checksum was
// computed before it was written.
bool checksumHolds(const std::array<char, kBlock>& header) {
    const auto stored = octal(header.data() + 148, 8);
    if (!stored) {
        return false;
    }
    qint64 sum = 0;
    for (int i = 0; i < kBlock; ++i) {
        sum += (i >= 148 && i < 156) ? ' ' : static_cast<unsigned char>(header[i]);
    }
    return sum == *stored;
}

// The entry's name as relative path components; nullopt for a name that must not be unpacked.
std::optional<QStringList> safeComponents(const QByteArray& name) {
    if (name.startsWith('/') || name.contains('\0')) {
        return std::nullopt;
    }
    QStringList parts;
    // Empty and "." components are dropped, so "./app//bin/x" becomes app, bin, x. A single ".."
    // anywhere rejects the whole name, even where the path would stay inside.
    for (const QByteArray& part : name.split('/')) {
        if (part.isEmpty() || part == ".") {
            continue;
        }
        if (part == "..") {
            return std::nullopt;
        }
        parts << QFile::decodeName(part);
    }
    return parts;
}

// Values of a pax extended header ("LENGTH key=value\n" records) that matter here.
void readPax(const QByteArray& data, QByteArray* path, qint64* size) {
    qsizetype pos = 0;
    while (pos < data.size()) {
        const qsizetype space = data.indexOf(' ', pos);
        if (space < 0) {
            return;
        }
        bool ok = false;
        // LENGTH counts the whole record, including its own digits, the space and the newline. For
        // "12 path=abc\n", pos is 0, space is 2 and length is 12, so the record text is the 8
        // bytes "path=abc" starting at offset 3. If a length does not reach past its digits, or
        // would overrun the data, parsing stops and keeps the values already found.
        const qsizetype length = data.mid(pos, space - pos).toLongLong(&ok);
        if (!ok || length <= space - pos || pos + length > data.size()) {
            return;
        }
        const QByteArray record = data.mid(space + 1, length - (space - pos) - 2);
        const qsizetype eq = record.indexOf('=');
        if (eq > 0) {
            const QByteArray key = record.left(eq);
            const QByteArray value = record.mid(eq + 1);
            // Only path and size are used and other keys are skipped; a negative or unparsable
            // size is ignored.
            if (key == "path") {
                *path = value;
            } else if (key == "size") {
                const qint64 parsed = value.toLongLong(&ok);
                if (ok && parsed >= 0) {
                    *size = parsed;
                }
            }
        }
        pos += length;
    }
}

// A folder needs O_DIRECTORY to be opened for fsync; a file is opened with O_RDONLY alone.
bool syncPath(const QByteArray& path, bool directory) {
    Fd fd(::open(path.constData(), (directory ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC));
    return fd.valid() && ::fsync(fd.get()) == 0;
}

}  // namespace

std::optional<QString> unpackBundle(const QString& archivePath, const QString& destination,
                                    const UnpackLimits& limits) {
    GzipReader input(archivePath);
    if (!input.error().isEmpty()) {
        return input.error();
    }
    const QByteArray root = QFile::encodeName(destination);
    // Holds the paths known to be real directories. The root is in the set from the start, so it
    // is never checked or created, yet it is still flushed at the end.
    QSet<QByteArray> directories{root};
    std::array<char, kBlock> header{};
    std::array<char, 64 * 1024> buffer{};
    qint64 total = 0;
    int entries = 0;
    // A name from an 'L' entry or a pax path; the next regular entry uses it, and it is then
    // cleared.
    QByteArray longName;
    qint64 paxSize = -1;  // the size a pax header gave the next entry, -1 when none

    const auto readPayload = [&](qint64 size, QByteArray* into) -> bool {
        // Rounds up to whole blocks: size 700 gives 1024, so 1024 bytes are consumed but only the
        // first 700 are appended when into is set. A null into just skips the payload.
        const qint64 padded = (size + kBlock - 1) / kBlock * kBlock;
        for (qint64 left = padded; left > 0;) {
            const auto n = static_cast<std::size_t>(std::min<qint64>(left, buffer.size()));
            if (!input.read(buffer.data(), n)) {
                return false;
            }
            if (into != nullptr) {
                const qint64 used =
                    std::min<qint64>(static_cast<qint64>(n), size - (padded - left));
                if (used > 0) {
                    into->append(buffer.data(), static_cast<qsizetype>(used));
                }
            }
            left -= static_cast<qint64>(n);
        }
        return true;
    };

    for (;;) {
        if (!input.read(header.data(), header.size())) {
            return input.error();
        }
        // A single all-zero block ends the archive, and nothing after it is read.
        if (std::all_of(header.begin(), header.end(), [](char c) { return c == '\0'; })) {
            break;  // the end-of-archive marker
        }
        if (!checksumHolds(header) || std::memcmp(header.data() + 257, "ustar", 5) != 0) {
            return QStringLiteral("The update bundle is not a valid tar archive.");
        }
        // Counts every header, including pax and long-name entries, so those also count towards
        // maxEntries.
        if (++entries > limits.maxEntries) {
            return QStringLiteral("The update bundle holds more than %1 entries.")
                .arg(limits.maxEntries);
        }
        const char type = header[156];
        const auto headerSize = octal(header.data() + 124, 12);
        if (!headerSize) {
            return QStringLiteral("The update bundle is not a valid tar archive.");
        }
        // A size from the preceding pax header replaces the 12-byte header field, which cannot
        // hold large sizes. It applies to one entry only and is reset here, even when this entry
        // is another extended header.
        const qint64 size = paxSize >= 0 ? paxSize : *headerSize;
        paxSize = -1;

        // 'x' is a pax header for the next entry, 'g' is a global pax header whose payload is read
        // and discarded, and 'L' is a GNU long name. Their payloads are held in memory, so they
        // are capped at four times maxPathBytes, which is 4096 bytes with the default limits.
        if (type == 'x' || type == 'g' || type == 'L') {
            if (size > limits.maxPathBytes * 4) {
                return QStringLiteral("The update bundle has an oversized header entry.");
            }
            QByteArray data;
            if (!readPayload(size, &data)) {
                return input.error();
            }
            if (type == 'x') {
                readPax(data, &longName, &paxSize);
            } else if (type == 'L') {
                // The GNU long name is NUL-terminated inside its payload, so fieldText cuts it at
                // the first NUL.
                longName = fieldText(data.constData(), static_cast<int>(data.size()));
            }
            continue;
        }

        QByteArray name = longName;
        longName.clear();
        // Without a long name, ustar splits a long path into a 155-byte prefix at offset 345 and
        // the 100-byte name field, which are joined with a slash.
        if (name.isEmpty()) {
            name = fieldText(header.data(), 100);
            const QByteArray prefix = fieldText(header.data() + 345, 155);
            if (!prefix.isEmpty()) {
                name = prefix + '/' + name;
            }
        }
        // The limit applies to the raw name, before "." and empty components are removed.
        if (name.size() > limits.maxPathBytes) {
            return QStringLiteral("The update bundle has an entry with an overlong name.");
        }
        const auto parts = safeComponents(name);
        if (!parts) {
            return QStringLiteral("The update bundle has an entry outside its folder: %1")
                .arg(QString::fromUtf8(name));
        }
        // A name made only of "." components or slashes leaves no components and maps to the root
        // itself, which only a folder entry may use.
        const QByteArray target =
            parts->isEmpty() ? root : root + '/' + QFile::encodeName(parts->join(QLatin1Char('/')));

        // Folders are made as they are named, or as the parents of a file; nothing else (no
        // link) is ever created inside the destination, so the joined paths stay inside it.
        const auto ensureFolders = [&](qsizetype count) -> std::optional<QString> {
            // Walks the components from the root, so count 2 for "a/b/c" ensures root/a and
            // root/a/b.
            QByteArray path = root;
            for (qsizetype i = 0; i < count; ++i) {
                path += '/' + QFile::encodeName(parts->at(i));
                if (directories.contains(path)) {
                    continue;
                }
                // EEXIST is allowed because an earlier entry may have made the folder. lstat then
                // checks that the existing path is a real directory and not a link or file;
                // otherwise later entries could be written somewhere else.
                if (::mkdir(path.constData(), 0755) != 0 && errno != EEXIST) {
                    return systemError(
                        QStringLiteral("Cannot create %1").arg(QFile::decodeName(path)));
                }
                struct stat info {};
                if (::lstat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode)) {
                    return QStringLiteral("The update bundle has conflicting entries for %1")
                        .arg(QString::fromUtf8(name));
                }
                directories.insert(path);
            }
            return std::nullopt;
        };

        // A folder entry creates every component, including its last, and any payload it declares
        // is skipped.
        if (type == '5') {
            if (auto error = ensureFolders(parts->size())) {
                return error;
            }
            if (!readPayload(size, nullptr)) {
                return input.error();
            }
            continue;
        }
        // Type '\0' is the old marker for a regular file; links, devices and every other type stop
        // the unpack.
        if (type != '0' && type != '\0') {
            return QStringLiteral("The update bundle has an entry that is not a file or folder: %1")
                .arg(QString::fromUtf8(name));
        }
        if (parts->isEmpty()) {
            return QStringLiteral("The update bundle has a file without a name.");
        }
        // Adds up declared sizes before writing, so an entry that exceeds the limit fails before
        // any of its bytes reach the disk.
        total += size;
        if (total > limits.maxTotalBytes) {
            return QStringLiteral("The update bundle unpacks to more than %1 bytes.")
                .arg(limits.maxTotalBytes);
        }
        // Only the executable bits of the mode matter: any of them gives 0755 and none gives 0644.
        // An unreadable mode field counts as 0644.
        const auto mode = octal(header.data() + 100, 8).value_or(0644);
        if (auto error = ensureFolders(parts->size() - 1)) {
            return error;
        }
        // O_EXCL makes a second entry with the same name fail instead of overwriting the first,
        // and O_NOFOLLOW refuses a link at the target.
        Fd file(::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                       (mode & 0111) != 0 ? 0755 : 0644));
        if (!file.valid()) {
            return systemError(QStringLiteral("Cannot create %1").arg(QFile::decodeName(target)));
        }
        const qint64 padded = (size + kBlock - 1) / kBlock * kBlock;
        qint64 written = 0;
        for (qint64 left = padded; left > 0;) {
            const auto n = static_cast<std::size_t>(std::min<qint64>(left, buffer.size()));
            if (!input.read(buffer.data(), n)) {
                return input.error();
            }
            // useful is what remains of the file within this chunk; the rest of the last chunk is
            // tar padding, which is read but not written.
            const qint64 useful = std::min<qint64>(static_cast<qint64>(n), size - written);
            for (qint64 done = 0; done < useful;) {
                const ssize_t put = ::write(file.get(), buffer.data() + done,
                                            static_cast<std::size_t>(useful - done));
                if (put < 0) {
                    // A write interrupted by a signal is retried, and a short write continues from
                    // where it stopped.
                    if (errno == EINTR) {
                        continue;
                    }
                    return systemError(
                        QStringLiteral("Cannot write %1").arg(QFile::decodeName(target)));
                }
                done += put;
            }
            written += std::max<qint64>(useful, 0);
            left -= static_cast<qint64>(n);
        }
        // Explicit mode: the user's mask does not take the executable bit away.
        if (::fchmod(file.get(), (mode & 0111) != 0 ? 0755 : 0644) != 0 ||
            ::fsync(file.get()) != 0 || !file.close()) {
            return systemError(QStringLiteral("Cannot write %1").arg(QFile::decodeName(target)));
        }
    }
    // Flushes every directory created, plus the root, so the new entries are on disk along with
    // the file contents, which were already fsynced one by one.
    for (const QByteArray& directory : directories) {
        if (!syncPath(directory, true)) {
            return systemError(QStringLiteral("Cannot flush %1").arg(QFile::decodeName(directory)));
        }
    }
    return std::nullopt;
}

}  // namespace helmbay::updater
