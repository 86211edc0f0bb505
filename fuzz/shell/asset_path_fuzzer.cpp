// Request paths against a small asset table. Whatever the path, the table answers with one of its
// own files (never anything outside it), and a path that names a file exactly gets that file.

#include "assets/asset_table.h"
#include "fuzz_support.h"

#include <brotli/encode.h>

#include <QUrl>

#include <array>
#include <string>
#include <vector>

using helmbay::assets::AssetEntry;
using helmbay::assets::AssetTable;

namespace {

// Keeps the six files in one order across four parallel fields: keys[i] and contents[i] are the
// raw pair, entries[i] points at that file's compressed bytes inside blob, and rawTotal is the sum
// of all uncompressed sizes. The fuzz target relies on entries and contents sharing an index.
struct Table {
    std::vector<std::string> keys;
    std::vector<std::string> contents;
    std::vector<AssetEntry> entries;
    std::vector<unsigned char> blob;
    std::uint64_t rawTotal = 0;
};

Table makeTable() {
    // Sorted by key, as the packer writes them.
    const std::array<std::pair<const char*, const char*>, 6> files{{
        {"/about.html", "<p>about</p>"},
        {"/assets/app.js", "console.log('app');"},
        {"/assets/with space.png", "PNG"},
        {"/docs/index.html", "<p>docs</p>"},
        {"/fonts/mono.woff2", "wOF2"},
        {"/index.html", "<p>entry</p>"},
    }};
    Table table;
    for (const auto& [key, content] : files) {
        table.keys.emplace_back(key);
        table.contents.emplace_back(content);
    }
    for (std::size_t i = 0; i < table.keys.size(); ++i) {
        const std::string& raw = table.contents[i];
        // The buffer is the encoder's worst-case size plus 16 spare bytes; packedSize goes in as
        // that capacity and comes back as the number of bytes actually written.
        std::vector<std::uint8_t> packed(BrotliEncoderMaxCompressedSize(raw.size()) + 16);
        std::size_t packedSize = packed.size();
        BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                              raw.size(), reinterpret_cast<const std::uint8_t*>(raw.data()),
                              &packedSize, packed.data());
        // The offset is the blob length before this file is appended, so the files sit back to
        // back: if the first file packs to 16 bytes, the second starts at offset 16.
        const auto offset = static_cast<std::uint32_t>(table.blob.size());
        table.blob.insert(table.blob.end(), packed.begin(), packed.begin() + packedSize);
        table.rawTotal += raw.size();
        // Each entry records the key, the offset into blob, the compressed length and the
        // uncompressed length.
        table.entries.push_back({table.keys[i], offset, static_cast<std::uint32_t>(packedSize),
                                 static_cast<std::uint32_t>(raw.size())});
    }
    return table;
}

// The table is built on the first call and reused for every later input.
const Table& table() {
    static const Table instance = makeTable();
    return instance;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::silenceQtLogging();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Table& t = table();
    // A fresh AssetTable per input reads the shared entries and blob, so one input cannot leave
    // state for the next.
    const AssetTable assets(t.entries, t.blob, t.rawTotal);
    const QString path =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    const QString key = assets.resolveKey(path);
    const AssetEntry* entry = assets.find(key.toStdString());
    fuzz::require(entry != nullptr, "a request path resolves to a file of the table", key);

    const auto served = assets.serve(path);
    fuzz::require(served.has_value(), "every request path is served");
    fuzz::require(served->key == key, "the served file is the resolved one");
    // Subtracting the start of entries gives the file's position, which is also its position in
    // contents, because both vectors were filled in the same loop order.
    const std::size_t index = static_cast<std::size_t>(entry - t.entries.data());
    fuzz::require(served->bytes.toStdString() == t.contents[index],
                  "the served bytes are the file's own");
    fuzz::require(!served->contentType.isEmpty(), "every file has a content type");

    // Percent decoding lets an encoded name count as exact: "/assets/with%20space.png" decodes to
    // "/assets/with space.png", which is in the table, so its resolved key must be that name.
    const QString decoded = QUrl::fromPercentEncoding(path.toUtf8());
    if (assets.contains(decoded.toStdString())) {
        fuzz::require(key == decoded, "a path that names a file exactly gets that file");
    }
    return 0;
}
