/*
 * Serves UI files from a compiled-in table whose entries point into one brotli blob. serve() turns
 * a request path into a key with resolveKey(), looks it up with find() and inflates it with
 * decompress(). The table holds only spans, so the entry and blob memory must outlive it.
 */
#include "assets/asset_table.h"

#include <brotli/decode.h>

#include <QUrl>

#include <algorithm>
#include <array>
#include <utility>

namespace helmbay::assets {

AssetTable::AssetTable(std::span<const AssetEntry> entries, std::span<const unsigned char> blob,
                       std::uint64_t rawTotal)
    : entries_(entries), blob_(blob), rawTotal_(rawTotal) {}

// Binary search by key: lower_bound needs entries_ in ascending key order or present keys can be
// missed, and the exact compare then rejects the nearest larger key.
const AssetEntry* AssetTable::find(std::string_view key) const {
    const auto it =
        std::lower_bound(entries_.begin(), entries_.end(), key,
                         [](const AssetEntry& e, std::string_view k) { return e.key < k; });
    if (it == entries_.end() || it->key != key) {
        return nullptr;
    }
    return &*it;
}

QString AssetTable::resolveKey(const QString& encodedPath) const {
    QString path = QUrl::fromPercentEncoding(encodedPath.toUtf8());
    // Drops one trailing slash but keeps a lone "/": "/docs/" becomes "/docs", which then tries
    // "/docs", "/docs.html" and "/docs/index.html" in that order.
    if (path.size() > 1 && path.endsWith(u'/')) {
        path.chop(1);
    }
    if (path.isEmpty() || path == QStringLiteral("/")) {
        return QString::fromUtf8(kEntryPage.data(), static_cast<qsizetype>(kEntryPage.size()));
    }
    const auto has = [this](const QString& key) { return contains(key.toStdString()); };
    for (const QString& candidate :
         {path, path + QStringLiteral(".html"), path + QStringLiteral("/index.html")}) {
        if (has(candidate)) {
            return candidate;
        }
    }
    // A path that matches no candidate still resolves to the entry page.
    return QString::fromUtf8(kEntryPage.data(), static_cast<qsizetype>(kEntryPage.size()));
}

std::optional<QByteArray> AssetTable::decompress(const AssetEntry& entry) const {
    // The sum is taken in 64 bits, so offset plus packedSize cannot wrap around 32 bits and pass
    // the bounds check.
    if (std::uint64_t(entry.offset) + entry.packedSize > blob_.size()) {
        return std::nullopt;
    }
    QByteArray out(static_cast<qsizetype>(entry.rawSize), Qt::Uninitialized);
    std::size_t outSize = static_cast<std::size_t>(entry.rawSize);
    // Decoding must succeed and produce exactly rawSize bytes; a stream that yields fewer bytes
    // counts as a damaged table.
    if (BrotliDecoderDecompress(entry.packedSize, blob_.data() + entry.offset, &outSize,
                                reinterpret_cast<std::uint8_t*>(out.data())) !=
            BROTLI_DECODER_RESULT_SUCCESS ||
        outSize != entry.rawSize) {
        return std::nullopt;
    }
    return out;
}

std::optional<ServedAsset> AssetTable::serve(const QString& encodedPath) const {
    QString key = resolveKey(encodedPath);
    const AssetEntry* entry = find(key.toStdString());
    // A second try at the entry page; if it is missing too, serve gives nullopt and the request
    // fails.
    if (entry == nullptr) {
        key = QString::fromUtf8(kEntryPage.data(), static_cast<qsizetype>(kEntryPage.size()));
        entry = find(kEntryPage);
    }
    if (entry == nullptr) {
        return std::nullopt;
    }
    auto bytes = decompress(*entry);
    if (!bytes) {
        return std::nullopt;
    }
    // The content type follows the key actually found, so the "/index.html" fallback goes out as
    // text/html.
    return ServedAsset{key, contentTypeFor(entry->key), std::move(*bytes)};
}

QByteArray contentTypeFor(std::string_view key) {
    static constexpr std::array<std::pair<std::string_view, const char*>, 21> kTypes{{
        {".html", "text/html"},      {".htm", "text/html"},  {".js", "text/javascript"},
        {".mjs", "text/javascript"}, {".css", "text/css"},   {".svg", "image/svg+xml"},
        {".png", "image/png"},       {".jpg", "image/jpeg"}, {".jpeg", "image/jpeg"},
        {".webp", "image/webp"},     {".gif", "image/gif"},  {".ico", "image/x-icon"},
        {".wav", "audio/wav"},       {".mp3", "audio/mpeg"}, {".ttf", "font/ttf"},
        {".otf", "font/otf"},        {".woff", "font/woff"}, {".woff2", "font/woff2"},
        {".txt", "text/plain"},      {".md", "text/plain"},  {".json", "application/json"},
    }};
    const auto slash = key.rfind('/');
    // Only the last path segment is searched for a dot, so "/v1.2/LICENSE" has no extension and
    // gets application/octet-stream.
    const std::string_view name = slash == std::string_view::npos ? key : key.substr(slash + 1);
    const auto dot = name.rfind('.');
    if (dot != std::string_view::npos) {
        std::string ext(name.substr(dot));
        // Lowercased before matching: "/logo.PNG" yields ".png" and image/png.
        std::transform(ext.begin(), ext.end(), ext.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        for (const auto& [suffix, type] : kTypes) {
            if (ext == suffix) {
                return type;
            }
        }
    }
    return "application/octet-stream";
}

}  // namespace helmbay::assets
