/*
 * Tests unpackBundle, which unpacks a gzip-compressed tar archive into a folder and returns an
 * error text on failure or nothing on success. The fixture writes each archive built with the
 * tar_fixture helpers to a temporary folder, empties the output folder, unpacks into it, and lists
 * the result as sorted relative paths so a test can compare whole trees. The tests cover an
 * ordinary bundle with permissions and a long name, entries that must be refused, and archives
 * that are damaged or go over UnpackLimits.
 */
#include "updater/bundle_archive.h"
#include "tar_fixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

using helmbay::updater::unpackBundle;
using helmbay::updater::UnpackLimits;
using test_tar::file;
using test_tar::folder;

class BundleArchive : public ::testing::Test {
protected:
    // Writes the archive, unpacks it into a fresh folder and returns the error, if any.
    std::optional<QString> unpack(const QByteArray& archive, const UnpackLimits& limits = {}) {
        // Every call writes to the same file name, so each archive replaces the one before.
        test_tar::write(dir_.filePath(QStringLiteral("bundle.tar.gz")), archive);
        // Emptying and recreating the output folder keeps calls independent, so a loop of cases
        // never meets files left by an earlier case.
        QDir(out()).removeRecursively();
        QDir().mkpath(out());
        return unpackBundle(dir_.filePath(QStringLiteral("bundle.tar.gz")), out(), limits);
    }
    QString out() const { return dir_.filePath(QStringLiteral("out")); }
    QStringList unpacked() const {
        QStringList names;
        // Hidden makes dot-files show up, NoDotAndDotDot leaves out the two self entries, and
        // Subdirectories lists folders and files at every depth.
        QDirIterator it(out(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            names << QDir(out()).relativeFilePath(it.next());
        }
        // Directory iteration order is not fixed, so the names are sorted before any comparison.
        names.sort();
        return names;
    }
    QTemporaryDir dir_;
    QTemporaryDir outside_;
};

TEST_F(BundleArchive, UnpacksFilesAndFoldersWithTheirExecutableBit) {
    // The name is 6 + 120 + 4 = 130 bytes, more than the 100-byte name field of a basic tar header
    // holds, so the unpacker must read a longer form of the name.
    const QByteArray longName = "share/" + QByteArray(120, 'l') + ".txt";
    ASSERT_EQ(
        unpack(test_tar::tarGz(
            {folder("./"), folder("./bin"), file("./bin/helmbay", "#!/bin/sh\n", 04755),
             file("bundle.json", "{}"), file("share/icons/a.png", "png"), file(longName, "long")})),
        std::nullopt);
    // "share" and "share/icons" have no folder entries in the archive, yet they must exist because
    // files inside them were unpacked.
    QStringList expected{QStringLiteral("bin"),
                         QStringLiteral("bin/helmbay"),
                         QStringLiteral("bundle.json"),
                         QStringLiteral("share"),
                         QString::fromLatin1(longName),
                         QStringLiteral("share/icons"),
                         QStringLiteral("share/icons/a.png")};
    expected.sort();
    EXPECT_EQ(unpacked(), expected);
    const QFileInfo program(QDir(out()).filePath(QStringLiteral("bin/helmbay")));
    // Only the executable bit survives: no set-user-id.
    EXPECT_EQ(program.permissions() & (QFile::ExeOwner | QFile::ExeOther),
              QFile::ExeOwner | QFile::ExeOther);
    // bundle.json was given no mode, and it must not come out executable.
    EXPECT_FALSE(QFileInfo(QDir(out()).filePath(QStringLiteral("bundle.json"))).isExecutable());
    QFile longFile(QDir(out()).filePath(QString::fromLatin1(longName)));
    ASSERT_TRUE(longFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(longFile.readAll(), QByteArray("long"));
}

TEST_F(BundleArchive, RefusesEntriesThatWouldLeaveTheFolderOrAreNotPlainFiles) {
    // The chars are tar type flags: '2' symbolic link, '1' hard link and '6' named pipe (FIFO).
    test_tar::Entry symlink{"evil-link", {}, '2', 0777, "/etc"};
    test_tar::Entry hardlink{"evil-hard", {}, '1', 0644, "/etc/passwd"};
    test_tar::Entry fifo{"pipe", {}, '6', 0644, {}};
    const struct {
        const char* what;
        QList<test_tar::Entry> entries;
        const char* error;
    } cases[] = {
        {"a climbing name", {file("../escaped", "x")}, "outside its folder"},
        {"a climbing name inside", {file("bin/../../escaped", "x")}, "outside its folder"},
        {"an absolute name", {file("/tmp/escaped", "x")}, "outside its folder"},
        {"a symbolic link", {symlink}, "not a file or folder"},
        {"a hard link", {hardlink}, "not a file or folder"},
        {"a named pipe", {fifo}, "not a file or folder"},
        {"a file twice", {file("a", "1"), file("a", "2")}, "Cannot create"},
        {"a folder over a file", {file("a", "1"), folder("a")}, "conflicting entries"},
    };
    // Each case is expected to fail, and the check is only that its error contains the given
    // phrase.
    for (const auto& c : cases) {
        const auto error = unpack(test_tar::tarGz(c.entries));
        ASSERT_TRUE(error.has_value()) << c.what;
        EXPECT_TRUE(error->contains(QLatin1String(c.error)))
            << c.what << ": " << error->toStdString();
    }
    // The output folder is dir_/out, so "../escaped" and "bin/../../escaped" both resolve to
    // dir_/escaped; that path must still not exist after every case has run.
    EXPECT_FALSE(QFileInfo::exists(QDir(dir_.path()).filePath(QStringLiteral("escaped"))));
}

TEST_F(BundleArchive, DamagedOrOversizedArchivesFail) {
    // Two entries holding 5000 + 1 = 5001 bytes: this passes the default limits but goes over
    // maxTotalBytes 4000 and over maxEntries 1.
    const QByteArray good = test_tar::tarGz({file("a", QByteArray(5000, 'a')), file("b", "b")});
    QByteArray badChecksum = test_tar::tar({file("a", "a")});
    // Byte 0 is the first byte of the entry name in the tar header; changing it without updating
    // the header checksum breaks only the tar layer, while the gzip wrapper added below stays
    // valid.
    badChecksum[0] = 'z';
    UnpackLimits small;
    small.maxTotalBytes = 4000;
    UnpackLimits few;
    few.maxEntries = 1;
    const struct {
        const char* what;
        QByteArray archive;
        UnpackLimits limits;
        const char* error;
    } cases[] = {
        {"truncated", good.left(good.size() / 2), {}, "truncated"},
        {"not gzip", "plain text, not an archive", {}, "not a valid gzip file"},
        {"a bad header checksum", test_tar::gzip(badChecksum), {}, "not a valid tar archive"},
        {"too many bytes", good, small, "unpacks to more than 4000 bytes"},
        {"too many entries", good, few, "more than 1 entries"},
    };
    for (const auto& c : cases) {
        const auto error = unpack(c.archive, c.limits);
        ASSERT_TRUE(error.has_value()) << c.what;
        EXPECT_TRUE(error->contains(QLatin1String(c.error)))
            << c.what << ": " << error->toStdString();
    }
    // The same archive unpacks with default limits, which shows the last two failures came from
    // the limits alone.
    EXPECT_EQ(unpack(good), std::nullopt);
}

}  // namespace
