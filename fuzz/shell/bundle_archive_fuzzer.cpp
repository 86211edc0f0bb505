// Update bundles: the input is the tar archive, gzip-compressed here before it is unpacked (or,
// when the first byte is odd, handed over as the compressed file itself). Whatever the archive
// holds, unpacking creates nothing outside its destination and nothing inside it but folders and
// plain files with mode 0755 or 0644: no link, device or name that climbs out.

#include "fuzz_support.h"
#include "updater/bundle_archive.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>

using helmbay::updater::unpackBundle;
using helmbay::updater::UnpackLimits;

namespace {

namespace fs = std::filesystem;

QByteArray gzip(const QByteArray& raw) {
    z_stream stream{};
    deflateInit2(&stream, 1, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(static_cast<qsizetype>(deflateBound(&stream, static_cast<uLong>(raw.size()))),
                   Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.constData()));
    stream.avail_in = static_cast<uInt>(raw.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(static_cast<qsizetype>(stream.total_out));
    deflateEnd(&stream);
    return out;
}

// A folder of this process on a memory file system when there is one: the unpacker flushes
// every file, which a disk would make slow.
const fs::path& sandbox() {
    static const fs::path path = [] {
        const fs::path base =
            fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        fs::path dir = base / ("helmbay-bundle-fuzz-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        std::atexit([] { fs::remove_all(sandbox()); });
        return dir;
    }();
    return path;
}

void checkTree(const fs::path& destination) {
    for (const auto& entry : fs::directory_iterator(sandbox())) {
        const auto name = entry.path().filename();
        fuzz::require(name == "bundle.tar.gz" || name == "out",
                      "nothing is created beside the destination",
                      QString::fromStdString(entry.path().string()));
    }
    if (!fs::exists(fs::symlink_status(destination))) {
        return;
    }
    for (auto it = fs::recursive_directory_iterator(destination); it != fs::end(it); ++it) {
        const fs::file_status status = fs::symlink_status(it->path());
        const QString where = QString::fromStdString(it->path().string());
        fuzz::require(fs::is_regular_file(status) || fs::is_directory(status),
                      "only folders and plain files are unpacked", where);
        if (fs::is_regular_file(status)) {
            struct stat info {};
            ::lstat(it->path().c_str(), &info);
            const auto mode = info.st_mode & 07777;
            fuzz::require(mode == 0755 || mode == 0644, "a file is 0755 or 0644", where);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::silenceQtLogging();
    sandbox();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const QByteArray rest = fuzz::bytesOf(data + 1, size - 1);
    const fs::path archive = sandbox() / "bundle.tar.gz";
    const fs::path destination = sandbox() / "out";
    {
        QFile file(QString::fromStdString(archive.string()));
        fuzz::require(file.open(QIODevice::WriteOnly | QIODevice::Truncate), "the archive opens");
        file.write(data[0] % 2 == 1 ? rest : gzip(rest));
    }
    fs::create_directory(destination);

    UnpackLimits limits;
    limits.maxTotalBytes = 4 * 1024 * 1024;
    limits.maxEntries = 256;
    limits.maxPathBytes = 512;
    const auto error = unpackBundle(QString::fromStdString(archive.string()),
                                    QString::fromStdString(destination.string()), limits);
    if (error) {
        fuzz::require(!error->isEmpty(), "a refused bundle says why");
    }
    checkTree(destination);
    fs::remove_all(destination);
    return 0;
}
