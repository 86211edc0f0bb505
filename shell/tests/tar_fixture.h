/*
 * Assembles ustar archives in memory, one 512-byte header block per entry plus padded content, and
 * gzips them with zlib. tar() turns a list of Entry values into archive bytes. Names longer than
 * 100 bytes get a pax 'x' record first. tarGz() and bundle() stack gzip on top, and write() saves
 * the bytes to disk. bundle() yields the layout the installer reads: a JSON manifest, an
 * executable under bin and a text file.
 */
#pragma once

// Writes small gzip-compressed tar archives for the updater's tests, including entries that a
// careful unpacker must refuse.

#include <zlib.h>

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <cstring>
#include <stdexcept>

namespace test_tar {

struct Entry {
    QByteArray name;
    QByteArray content;
    char type = '0';  // '0' file, '5' folder, '2' symbolic link, '1' hard link
    int mode = 0644;
    // Target of a link entry. It goes into the header's 100-byte link-name field, cut to 100
    // bytes.
    QByteArray link;
};

inline Entry file(const QByteArray& name, const QByteArray& content, int mode = 0644) {
    return {name, content, '0', mode, {}};
}
inline Entry folder(const QByteArray& name) { return {name, {}, '5', 0755, {}}; }

// Fills the ustar fields at their fixed offsets as zero-padded octal text. Mode 0644 becomes
// "0000644", and a size of 10 becomes "00000000012". Names and link targets are cut to 100 bytes,
// so longer names rely on the pax record written by tar().
inline QByteArray header(const Entry& entry, qint64 size) {
    QByteArray block(512, '\0');
    const auto put = [&block](int offset, const QByteArray& text) {
        std::memcpy(block.data() + offset, text.constData(), static_cast<size_t>(text.size()));
    };
    put(0, entry.name.left(100));
    put(100, QByteArray::number(entry.mode, 8).rightJustified(7, '0'));
    put(108, "0000000");
    put(116, "0000000");
    put(124, QByteArray::number(size, 8).rightJustified(11, '0'));
    put(136, "00000000000");
    block[156] = entry.type;
    put(157, entry.link.left(100));
    put(257, QByteArray("ustar\0", 6));
    put(263, "00");
    // The checksum is summed with its own 8 bytes taken as spaces. It is then stored as six octal
    // digits, a NUL and a space.
    put(148, "        ");
    unsigned sum = 0;
    for (char c : block) {
        sum += static_cast<unsigned char>(c);
    }
    put(148, QByteArray::number(sum, 8).rightJustified(6, '0') + QByteArray("\0 ", 2));
    return block;
}

inline QByteArray tar(const QList<Entry>& entries) {
    QByteArray out;
    for (const Entry& entry : entries) {
        if (entry.name.size() > 100) {
            // A pax header carries the long name.
            const QByteArray record = " path=" + entry.name + "\n";
            // The record length counts its own decimal digits. For a 101-byte name the record is
            // 108 bytes. A guess of 109 gives 3+108=111, and 111 then holds, so the line is 111
            // bytes.
            qsizetype length = record.size() + 1;
            while (QByteArray::number(length).size() + record.size() != length) {
                length = QByteArray::number(length).size() + record.size();
            }
            const QByteArray line = QByteArray::number(length) + record;
            out += header({"PaxHeader", {}, 'x', 0644, {}}, line.size());
            // Pads to the next 512-byte boundary. 111 bytes get 401 zeros, and an exact multiple
            // of 512 gets none.
            out += line + QByteArray((512 - line.size() % 512) % 512, '\0');
        }
        out += header(entry, entry.content.size());
        out += entry.content + QByteArray((512 - entry.content.size() % 512) % 512, '\0');
    }
    // Two zero blocks mark the end of the archive.
    return out + QByteArray(1024, '\0');
}

inline QByteArray gzip(const QByteArray& data) {
    z_stream stream{};
    // Adding 16 to the window bits makes zlib write a gzip wrapper rather than a raw zlib stream.
    if (deflateInit2(&stream, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2");
    }
    // The buffer is sized with deflateBound, so a single deflate call with Z_FINISH has room for
    // the whole stream. The buffer is then cut to total_out.
    QByteArray out(static_cast<qsizetype>(deflateBound(&stream, static_cast<uLong>(data.size()))),
                   '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(static_cast<qsizetype>(stream.total_out));
    deflateEnd(&stream);
    return out;
}

inline QByteArray tarGz(const QList<Entry>& entries) { return gzip(tar(entries)); }

inline void write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // Both a failed open and a short write throw, so a test never runs against a partly written
    // fixture.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        throw std::runtime_error("cannot write the fixture");
    }
}

// A release bundle as the installer expects it.
inline QByteArray bundle(const QByteArray& version, const QByteArray& target = "linux-x86_64",
                         const QByteArray& product = "HELMBAY") {
    // The manifest's product, version and target are what the installer compares against the
    // announced update. The facility tests announce 0.1.37 while this manifest says 0.1.36 to
    // reach that refusal.
    return tarGz({folder("./"),
                  file("./bundle.json", R"({"product": ")" + product + R"(", "version": ")" +
                                            version + R"(", "target": ")" + target + "\"}\n"),
                  folder("./bin"), file("./bin/helmbay", "#!/bin/sh\nexit 0\n", 0755),
                  file("./share/readme.txt", "version " + version + "\n")});
}

}  // namespace test_tar
