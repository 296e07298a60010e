/*
 * Checks the opening of encrypted workbooks, which are compound files holding an encrypted
 * package. Files encrypted with the empty password must decrypt to the same plain package, both
 * directly and through the ordinary open. Real passwords, legacy files, altered data and damaged
 * containers must all end in one and the same error. The damage tests edit header, sector table
 * and directory bytes at fixed offsets in a copy of a good file.
 */
#include <gtest/gtest.h>

#include <functional>

#include "package/byte_order.hpp"
#include "package/cfb.hpp"
#include "package/decrypt.hpp"
#include "package/package.hpp"
#include "test_files.hpp"

namespace tabulon::package {
namespace {

using testing::readDataFile;

// Fixtures made by tests/tools/make_encrypted_fixtures.py and checked there by an independent decryptor.
TEST(Decrypt, EmptyPasswordPackagesDecrypt) {
    std::string plain = readDataFile("fixtures/encrypted-plain-package.zip");
    for (const char* name :
         {"encrypted-agile-sha512-empty-password.xlsx", "encrypted-agile-sha1-aes128-empty-password.xlsx",
          "encrypted-agile-sha384-aes128-empty-password.xlsx", "encrypted-standard-empty-password.xlsx"}) {
        SCOPED_TRACE(name);
        auto decrypted = decryptPackage(readDataFile(std::string("fixtures/") + name));
        ASSERT_TRUE(decrypted.ok()) << decrypted.error();
        EXPECT_EQ(*decrypted, plain);
        // Opening must reach the same result by itself, without the caller knowing that the file
        // is encrypted.
        auto pkg = Package::open(readDataFile(std::string("fixtures/") + name));
        ASSERT_TRUE(pkg.ok()) << pkg.error();
        EXPECT_TRUE(pkg->part("xl/notes.xml").ok());
    }
}

TEST(Decrypt, EverythingElseIsAnUnsupportedFormat) {
    for (const char* name :
         {"fixtures/encrypted-agile-real-password.xlsx", "fixtures/encrypted-standard-real-password.xlsx",
          "fixtures/legacy-compound-document.xls", "corpus/excel-encrypted-agile.xlsx",
          "corpus/excel-encrypted-standard.xlsx", "corpus/excel-merge-cells.xlsx"}) {
        SCOPED_TRACE(name);
        auto pkg = Package::open(readDataFile(name));
        auto decrypted = decryptPackage(readDataFile(name));
        // The plain package in the list is refused here too, since it is no encrypted container.
        EXPECT_EQ(decrypted.error(), "unsupported workbook file format");
        if (std::string_view(name).ends_with("merge-cells.xlsx")) continue;  // a plain package opens as such
        EXPECT_EQ(pkg.error(), "unsupported workbook file format");
    }
}

// Flipping one byte anywhere in the encrypted stream must be caught by the integrity check.
TEST(Decrypt, AgileIntegrityCheckCatchesChangedData) {
    std::string file = readDataFile("fixtures/encrypted-agile-sha512-empty-password.xlsx");
    auto cfb = CompoundFile::parse(file);
    ASSERT_TRUE(cfb.ok());
    std::string encrypted = *cfb->stream("EncryptedPackage");
    // A stream may be spread over sectors, so its place in the file is found by searching for a
    // run of 64 bytes. The assertion stops the test if that run is not in one piece.
    std::size_t at = file.find(encrypted.substr(100, 64));
    ASSERT_NE(at, std::string::npos);
    file[at + 10] ^= 1;
    EXPECT_EQ(decryptPackage(file).error(), "unsupported workbook file format");
}

// The sector chains of a damaged container: a cycle, a size beyond its chain, a cut file.
TEST(CompoundFile, DamagedContainersFailCleanly) {
    std::string good = readDataFile("fixtures/encrypted-standard-empty-password.xlsx");
    // The undamaged file has to parse first, so that the failures below can be put down to the
    // damage.
    ASSERT_TRUE(CompoundFile::parse(good).ok());
    std::size_t fatSector = le32(good, 76);
    // The header fills the first 512 bytes, so sector n starts at (n + 1) * 512. Offset 76 holds
    // the first sector of the FAT and offset 48 the first of the directory.
    std::size_t fatAt = (fatSector + 1) * 512;
    std::size_t directorySector = le32(good, 48);
    std::size_t directoryAt = (directorySector + 1) * 512;

    struct Case {
        const char* what;
        std::function<void(std::string&)> damage;
    };
    // The cut to 600 bytes leaves the header and 88 bytes of the first sector. Byte 30 is the
    // sector size as a power of two, so 13 claims 8192 bytes.
    const Case cases[] = {
        {"cut after the header", [](std::string& f) { f.resize(600); }},
        {"cut in half", [](std::string& f) { f.resize(f.size() / 2); }},
        {"FAT chain loops to itself",
         [&](std::string& f) {
             // A 512-byte sector holds 128 entries of 4 bytes. With every entry naming itself,
             // following a chain through this sector would never end.
             for (std::size_t i = 0; i < 128; ++i) {
                 std::string self;
                 put32(self, i);
                 f.replace(fatAt + 4 * i, 4, self);
             }
         }},
        {"stream larger than its chain",
         [&](std::string& f) {
             // Directory entries take 128 bytes, with the stream size at offset 120. Entry 0 is
             // the root and is left alone.
             for (std::size_t e = 1; e < 4; ++e) {
                 std::string huge;
                 put32(huge, 0x7FFFFFFF);
                 f.replace(directoryAt + 128 * e + 120, 4, huge);
             }
         }},
        {"FAT sector count beyond the file",
         [](std::string& f) {
             std::string many;
             put32(many, 0x00FFFFFF);
             f.replace(44, 4, many);
         }},
        {"directory tree pointing at itself",
         [&](std::string& f) {
             std::string one;
             put32(one, 1);
             for (std::size_t e = 1; e < 3; ++e) {
                 // Offsets 68 and 72 are the left and right siblings, so entries 1 and 2 both lead
                 // back to entry 1.
                 f.replace(directoryAt + 128 * e + 68, 4, one);
                 f.replace(directoryAt + 128 * e + 72, 4, one);
             }
         }},
        {"unknown sector size", [](std::string& f) { f[30] = 13; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string file = good;
        c.damage(file);
        EXPECT_EQ(decryptPackage(file).error(), "unsupported workbook file format");
    }
}

}  // namespace
}  // namespace tabulon::package
