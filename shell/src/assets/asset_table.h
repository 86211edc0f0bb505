#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace helmbay::assets {

// One file of the built-in table: its absolute path inside the UI and where its brotli bytes lie
// in the blob. The packer emits these sorted by key.
struct AssetEntry {
    std::string_view key;
    std::uint32_t offset;
    std::uint32_t packedSize;
    std::uint32_t rawSize;
};

// A file ready to be served: the decompressed bytes and the content type of its extension.
struct ServedAsset {
    QString key;
    QByteArray contentType;
    QByteArray bytes;
};

// The table of UI files compiled into the executable. Lookup is by exact key; resolve() applies
// the serving rules (percent-decoding, trailing "/", root, ".html", "/index.html", entry page).
class AssetTable {
public:
    AssetTable(std::span<const AssetEntry> entries, std::span<const unsigned char> blob,
               std::uint64_t rawTotal);

    std::size_t size() const { return entries_.size(); }
    std::uint64_t packedBytes() const { return blob_.size(); }
    std::uint64_t rawBytes() const { return rawTotal_; }
    std::span<const AssetEntry> entries() const { return entries_; }

    const AssetEntry* find(std::string_view key) const;
    bool contains(std::string_view key) const { return find(key) != nullptr; }

    // The key that serves a request path (still percent-encoded, as it came in the URL).
    QString resolveKey(const QString& encodedPath) const;

    // Decompresses one entry; nullopt when the table itself is damaged.
    std::optional<QByteArray> decompress(const AssetEntry& entry) const;

    // Resolves and decompresses; nullopt only when even the entry page cannot be produced.
    std::optional<ServedAsset> serve(const QString& encodedPath) const;

private:
    std::span<const AssetEntry> entries_;
    std::span<const unsigned char> blob_;
    std::uint64_t rawTotal_;
};

// Content type implied by a file name's extension.
QByteArray contentTypeFor(std::string_view key);

inline constexpr std::string_view kEntryPage = "/index.html";

}  // namespace helmbay::assets

// The Deck UI's table, generated at build time (only linked into the helmbay executable).
helmbay::assets::AssetTable helmbay_ui_assets();
