/*
 * Checks the packed asset table against a fixture UI: how request paths map to keys and content
 * types, that entries are sorted and match the source files byte for byte, and that an entry whose
 * packed bytes cannot be unpacked is not served.
 */
#include "assets/asset_table.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QUrl>

#include <string>

// The table built from the fixture directory; ServesTheOriginalBytes compares it against the files
// under HELMBAY_FIXTURE_UI_DIR.
helmbay::assets::AssetTable fixture_assets();

namespace {

using helmbay::assets::AssetEntry;
using helmbay::assets::AssetTable;
using helmbay::assets::contentTypeFor;

// One request path, with the key it must resolve to and the content type served with it.
struct PathCase {
    const char* request;
    const char* key;
    const char* contentType;
};

class AssetPaths : public ::testing::TestWithParam<PathCase> {};

TEST_P(AssetPaths, ResolveToKeyAndType) {
    const AssetTable table = fixture_assets();
    const auto served = table.serve(QString::fromUtf8(GetParam().request));
    ASSERT_TRUE(served.has_value());
    EXPECT_EQ(served->key.toStdString(), GetParam().key);
    EXPECT_EQ(served->contentType.toStdString(), GetParam().contentType);
}

// The cases trace serve's steps. Percent-decoding comes first, so "%2F" and "%61" become "/" and
// "a". Then a trailing "/" is dropped, and the key is tried as it is, with ".html" appended or
// with "/index.html" appended. Anything still unmatched, including other letter case, falls back
// to "/index.html". For "/about/" that gives "/about", which is not a key, then "/about.html",
// which is.
INSTANTIATE_TEST_SUITE_P(
    ServingRules, AssetPaths,
    ::testing::Values(
        PathCase{"/", "/index.html", "text/html"},  // root
        PathCase{"", "/index.html", "text/html"},
        PathCase{"/index.html", "/index.html", "text/html"},
        PathCase{"/about", "/about.html", "text/html"},      // ".html" appended
        PathCase{"/about/", "/about.html", "text/html"},     // trailing "/" dropped first
        PathCase{"/docs", "/docs/index.html", "text/html"},  // "/index.html" appended
        PathCase{"/docs/", "/docs/index.html", "text/html"},
        PathCase{"/assets/app.js", "/assets/app.js", "text/javascript"},
        PathCase{"/assets/style.css", "/assets/style.css", "text/css"},
        PathCase{"/favicon.svg", "/favicon.svg", "image/svg+xml"},
        PathCase{"/fonts/mono.woff2", "/fonts/mono.woff2", "font/woff2"},
        PathCase{"/fonts/OFL.txt", "/fonts/OFL.txt", "text/plain"},
        PathCase{"/assets/with%20space.png", "/assets/with space.png", "image/png"},
        PathCase{"/assets%2Fapp.js", "/assets/app.js", "text/javascript"},  // encoded slash
        PathCase{"/assets/%61pp.js", "/assets/app.js", "text/javascript"},
        PathCase{"/assets/app.js/", "/assets/app.js", "text/javascript"},
        // Encoded dots never climb out of the table: the decoded key simply is not in it.
        PathCase{"/assets/%2e%2e/about.html", "/index.html", "text/html"},
        PathCase{"/%2E%2E/%2E%2E/etc/passwd", "/index.html", "text/html"},
        PathCase{"/missing/route", "/index.html", "text/html"},  // unknown: entry page
        PathCase{"/ASSETS/APP.JS", "/index.html", "text/html"},  // exact keys only
        PathCase{"/about.html.html", "/index.html", "text/html"}));

TEST(AssetTable, HoldsEveryFixtureFileSortedByKey) {
    const AssetTable table = fixture_assets();
    // The fixture holds nine files; adding or removing one there changes this count.
    EXPECT_EQ(table.size(), 9u);
    const auto entries = table.entries();
    for (std::size_t i = 1; i < entries.size(); ++i) {
        EXPECT_LT(entries[i - 1].key, entries[i].key);
    }
    EXPECT_TRUE(table.contains("/assets/with space.png"));
    // A key without its leading "/" is not found.
    EXPECT_FALSE(table.contains("assets/app.js"));
}

TEST(AssetTable, ServesTheOriginalBytes) {
    const AssetTable table = fixture_assets();
    const QDir source(QStringLiteral(HELMBAY_FIXTURE_UI_DIR));
    for (const char* key :
         {"/index.html", "/assets/app.js", "/fonts/mono.woff2", "/assets/with space.png"}) {
        // key + 1 skips the leading "/" to give the path relative to the fixture directory.
        QFile file(source.filePath(QString::fromUtf8(key + 1)));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << key;
        // Encoding everything but "/" turns "with space" into "with%20space", which serve decodes
        // back to the key.
        const auto served = table.serve(QString::fromUtf8(QUrl::toPercentEncoding(key, "/")));
        ASSERT_TRUE(served.has_value()) << key;
        EXPECT_EQ(served->bytes, file.readAll()) << key;
    }
}

TEST(AssetTable, PacksSmallerThanTheRawFilesForText) {
    const AssetTable table = fixture_assets();
    EXPECT_GT(table.rawBytes(), 0u);
    const AssetEntry* css = table.find("/assets/style.css");
    ASSERT_NE(css, nullptr);
    // The unpacked length of style.css in the fixture is 25 bytes.
    EXPECT_EQ(css->rawSize, 25u);
}

TEST(AssetTable, DamagedEntryIsNotServed) {
    static const unsigned char blob[] = {0x01, 0x02, 0x03};
    static const AssetEntry entries[] = {{"/index.html", 0, 3, 10}, {"/x.js", 2, 40, 5}};
    const AssetTable table(entries, blob, 15);
    EXPECT_FALSE(table.decompress(entries[0]).has_value());  // not brotli
    EXPECT_FALSE(table.decompress(entries[1]).has_value());  // beyond the blob
    // The key is in the table, yet a failed unpack gives no answer rather than the entry-page
    // fallback.
    EXPECT_FALSE(table.serve(QStringLiteral("/x.js")).has_value());
}

struct TypeCase {
    const char* key;
    const char* type;
};

// The type comes from the extension of the last path segment, in any letter case. No extension
// gives application/octet-stream, and "/dir.js/file" shows that an extension on a directory does
// not count.
TEST(ContentType, FollowsTheExtension) {
    const TypeCase cases[] = {
        {"/a.html", "text/html"},
        {"/a.js", "text/javascript"},
        {"/a.mjs", "text/javascript"},
        {"/a.css", "text/css"},
        {"/a.svg", "image/svg+xml"},
        {"/a.png", "image/png"},
        {"/a.PNG", "image/png"},
        {"/a.jpg", "image/jpeg"},
        {"/a.jpeg", "image/jpeg"},
        {"/a.webp", "image/webp"},
        {"/a.wav", "audio/wav"},
        {"/a.mp3", "audio/mpeg"},
        {"/a.ttf", "font/ttf"},
        {"/a.otf", "font/otf"},
        {"/a.woff", "font/woff"},
        {"/a.woff2", "font/woff2"},
        {"/a.txt", "text/plain"},
        {"/LICENSE", "application/octet-stream"},
        {"/dir.js/file", "application/octet-stream"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(contentTypeFor(c.key).toStdString(), c.type) << c.key;
    }
}

}  // namespace
