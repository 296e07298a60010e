/*
 * Checks packages, the zip files of named parts that make up a workbook, from opening through
 * changing to saving. Corpus files are opened, and parts are looked up by name, by relationship
 * and by content type; damage inside a part shows up when that part is read. Saving is checked by
 * reopening the result and by comparing raw compressed data with the original. Small packages are
 * also built in memory where the corpus has no fitting file.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "package/package.hpp"
#include "package/zip_reader.hpp"
#include "package/zip_writer.hpp"
#include "test_files.hpp"

namespace tabulon::package {
namespace {

using testing::readDataFile;

constexpr const char* sheetType = "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml";

// A failed open is recorded as a test failure and gives an empty package, so the caller's checks
// still run and fail on their own.
Package openData(const std::string& name) {
    auto pkg = Package::open(readDataFile(name));
    EXPECT_TRUE(pkg.ok()) << name << ": " << pkg.error();
    return pkg.ok() ? std::move(pkg).value() : Package();
}

// Every corpus file opens, or fails with its container's error; the workbook part (found through
// the package relationships) is readable wherever the open succeeds.
TEST(Package, CorpusFiles) {
    // Files listed here must fail with exactly this message; a corpus file that is not listed must
    // open.
    const std::map<std::string, std::string> failures = {
        {"broken-truncated.xlsx", "zip: not a valid zip file"},
        {"broken-fuzzed-central-directory.xlsx", "zip: not a valid zip file"},
        {"excel-encrypted-agile.xlsx", "unsupported workbook file format"},     // a real password
        {"excel-encrypted-standard.xlsx", "unsupported workbook file format"},  // a real password
    };
    for (const auto& file : std::filesystem::directory_iterator(std::string(TABULON_DATA_DIR) + "/corpus")) {
        std::string name = file.path().filename().string();
        if (file.path().extension() == ".tsv" || file.path().extension() == ".md" || file.is_directory()) continue;
        SCOPED_TRACE(name);
        auto pkg = Package::open(readDataFile("corpus/" + name));
        if (auto it = failures.find(name); it != failures.end()) {
            ASSERT_FALSE(pkg.ok());
            EXPECT_EQ(pkg.error(), it->second);
            continue;
        }
        ASSERT_TRUE(pkg.ok()) << pkg.error();
        // The empty name asks for the relationships of the package itself, the starting point for
        // finding the workbook.
        auto rels = pkg->relationships("");
        ASSERT_TRUE(rels.ok()) << rels.error();
        bool found = false;
        for (const Relationship& r : *rels) {
            // Matching the end of the type accepts both the transitional and the strict form of
            // the format, whose relationship types start differently.
            if (!r.type.ends_with("/officeDocument")) continue;
            found = true;
            auto workbook = pkg->part(r.target);
            EXPECT_TRUE(workbook.ok()) << r.target << ": " << workbook.error();
        }
        // Without this check, a package with no workbook relationship would pass, as the loop
        // would have had nothing to test.
        EXPECT_TRUE(found);
        EXPECT_TRUE(pkg->contentTypes().ok());
    }
}

TEST(Package, DamagedPartFailsOnlyWhenRead) {
    // Opening succeeds in spite of the damage, because part data is not inflated and checked until
    // it is asked for.
    Package pkg = openData("corpus/broken-bad-crc.xlsx");
    // Its damaged stream inflates to more bytes than the directory declares, which is caught first.
    EXPECT_EQ(pkg.part("xl/_rels/workbook.xml.rels").error(), "zip: uncompressed size does not match the directory");
    EXPECT_TRUE(pkg.part("xl/workbook.xml").ok());
}

TEST(Package, PartNamesMatchWithoutRegardToCase) {
    Package pkg = openData("corpus/excel-capitalized-parts.xlsx");
    EXPECT_TRUE(pkg.hasPart("/XL/WORKBOOK.XML"));
    EXPECT_TRUE(pkg.part("xl/Workbook.xml").ok());
    // A name that lacks its last letter must not match, so the comparison covers the whole name
    // and not a prefix.
    EXPECT_FALSE(pkg.hasPart("xl/workbook.xm"));
    EXPECT_EQ(pkg.part("xl/none.xml").error(), "zip: file does not exist: xl/none.xml");
}

// Two entries whose names differ only in case: an exact match wins, otherwise the first; both stay.
TEST(Package, DuplicateNamesDifferingInCase) {
    Package pkg = openData("corpus/excel-online-duplicate-part-case.xlsx");
    auto lower = pkg.part("xl/worksheets/sheet1.xml");
    auto upper = pkg.part("xl/worksheets/Sheet1.xml");
    auto other = pkg.part("XL/WORKSHEETS/SHEET1.XML");
    ASSERT_TRUE(lower.ok() && upper.ok() && other.ok());
    EXPECT_NE(*lower, *upper);
    // The spelling that matches neither entry gives the lower-case part, which is therefore the
    // first of the two.
    EXPECT_EQ(*other, *lower);
    auto saved = pkg.serialize();
    ASSERT_TRUE(saved.ok());
    auto again = Package::open(*saved);
    ASSERT_TRUE(again.ok());
    // Comparing the lists shows that both entries survive saving, with their spelling and their
    // order.
    EXPECT_EQ(again->partNames(), pkg.partNames());
}

TEST(Package, BackslashEntryNamesAreReadAsPartNames) {
    Package pkg = openData("corpus/odd-backslash-paths.xlsx");
    EXPECT_TRUE(pkg.hasPart("xl/worksheets/sheet1.xml"));
    auto rels = pkg.relationships("xl/workbook.xml");
    ASSERT_TRUE(rels.ok()) << rels.error();
    EXPECT_FALSE(rels->empty());
}

// The compound-document signature inside a package (say, a stored embedded object) is no reason
// to treat the file as encrypted.
TEST(Package, SignatureInsideAValidPackageOpensNormally) {
    ZipWriter writer;
    ASSERT_TRUE(writer.addFile("[Content_Types].xml", "<Types/>").ok());
    std::string embedded = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
    for (int i = 0; i < 4; ++i) embedded += static_cast<char>(i * 37);
    ASSERT_TRUE(writer.addFile("xl/embeddings/oleObject1.bin", embedded).ok());
    std::string archive = writer.finish();
    // Makes sure the signature really appears in the archive as plain bytes; had it been
    // compressed away, the test would prove nothing.
    ASSERT_NE(archive.find("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"), std::string::npos);
    auto pkg = Package::open(archive);
    ASSERT_TRUE(pkg.ok()) << pkg.error();
    EXPECT_EQ(*pkg->part("xl/embeddings/oleObject1.bin"), embedded);
}

TEST(Package, SaveKeepsUnchangedPartsByteForByte) {
    // The raw file is read separately from the package, to compare its compressed data with the
    // saved file at the end.
    std::string original = readDataFile("corpus/excel-three-charts.xlsx");
    Package pkg = openData("corpus/excel-three-charts.xlsx");
    std::vector<std::string> names = pkg.partNames();
    // This part has to exist already, so that setting it is a replacement, while setting the chart
    // below adds a new part.
    ASSERT_TRUE(pkg.hasPart("xl/worksheets/sheet1.xml"));
    pkg.setPart("xl/worksheets/sheet1.xml", "<worksheet/>");
    pkg.setPart("xl/charts/chart99.xml", "<chartSpace/>");
    pkg.removePart("docProps/app.xml");
    // The result points at the package's own content types. Changes made through it are saved
    // without setting the part again.
    auto types = pkg.contentTypes();
    ASSERT_TRUE(types.ok());
    (*types)->setOverride("xl/charts/chart99.xml", "application/vnd.test+xml");
    (*types)->removeOverride("docProps/app.xml");

    auto saved = pkg.serialize();
    ASSERT_TRUE(saved.ok()) << saved.error();
    auto reopened = Package::open(*saved);
    ASSERT_TRUE(reopened.ok()) << reopened.error();

    std::vector<std::string> expected;
    for (const std::string& n : names)
        if (n != "docProps/app.xml") expected.push_back(n);
    // A replaced part keeps its place in the order, the removed one disappears and the new one
    // goes to the end.
    expected.push_back("xl/charts/chart99.xml");
    EXPECT_EQ(reopened->partNames(), expected);
    EXPECT_EQ(*reopened->part("xl/worksheets/sheet1.xml"), "<worksheet/>");
    EXPECT_EQ(*reopened->part("xl/charts/chart99.xml"), "<chartSpace/>");
    EXPECT_EQ((*reopened->contentTypes())->contentTypeOf("xl/charts/chart99.xml"), "application/vnd.test+xml");
    // With its override gone, the removed name falls back to the default for its extension.
    EXPECT_EQ((*reopened->contentTypes())->contentTypeOf("docProps/app.xml"), "application/xml");

    // Unchanged parts carry the very compressed bytes of the original file.
    auto before = readZipDirectory(original);
    auto after = readZipDirectory(*saved);
    ASSERT_TRUE(before.ok() && after.ok());
    for (const ZipEntry& b : *before) {
        // These two were rewritten, so their data may differ. The removed part needs no exception:
        // it finds no match in the saved directory and is not compared.
        if (b.name == "xl/worksheets/sheet1.xml" || b.name == "[Content_Types].xml") continue;
        for (const ZipEntry& a : *after)
            if (a.name == b.name) {
                EXPECT_EQ(*rawEntryData(*saved, a), *rawEntryData(original, b)) << b.name;
                EXPECT_EQ(a.crc32, b.crc32);
            }
    }
}

TEST(ContentTypes, LookupAndChanges) {
    auto parsed = ContentTypes::parse(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">
<Default Extension="XML" ContentType="application/xml"/>
<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>
</Types>)");
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    ContentTypes& types = *parsed;
    EXPECT_EQ(types.contentTypeOf("XL/Worksheets/Sheet1.xml"), sheetType);
    EXPECT_EQ(types.contentTypeOf("xl/styles.xml"), "application/xml");  // extension matched without case
    // With neither an override nor a default for the extension, the type is empty.
    EXPECT_EQ(types.contentTypeOf("xl/vbaProject.bin"), "");
    EXPECT_FALSE(types.hasDefault("bin"));

    types.setDefault("bin", "application/vnd.ms-office.vbaProject");
    // Overrides may be set with or without the leading slash. The first call replaces the existing
    // entry, and the second adds one that is written out with a slash, as checked below.
    types.setOverride("/xl/worksheets/sheet1.xml", "changed");
    types.setOverride("xl/worksheets/sheet2.xml", sheetType);
    // Parsing the written XML again shows that the changes survive a round trip and not just that
    // they sit in memory.
    auto again = ContentTypes::parse(types.serialize());
    ASSERT_TRUE(again.ok());
    EXPECT_TRUE(again->hasDefault("BIN"));
    EXPECT_EQ(again->contentTypeOf("xl/vbaProject.bin"), "application/vnd.ms-office.vbaProject");
    EXPECT_EQ(again->contentTypeOf("xl/worksheets/sheet1.xml"), "changed");
    EXPECT_EQ(again->contentTypeOf("xl/worksheets/sheet2.xml"), sheetType);
    std::string xml = again->serialize();
    EXPECT_NE(xml.find(R"(PartName="/xl/worksheets/sheet2.xml")"), std::string::npos);
    EXPECT_LT(xml.find("Extension=\"bin\""), xml.find("<Override"));  // defaults first

    // A root element that is never closed must be an error and not an empty list of types.
    EXPECT_FALSE(ContentTypes::parse("<Types>").ok());
}

TEST(Package, NewPackageFromNothing) {
    // A default package has no archive behind it, so everything saved comes from the calls below.
    Package pkg;
    pkg.setPart("/xl/workbook.xml", "<workbook/>");
    (*pkg.contentTypes())->setDefault("xml", "application/xml");
    auto saved = pkg.serialize();
    ASSERT_TRUE(saved.ok());
    auto reopened = Package::open(*saved);
    ASSERT_TRUE(reopened.ok()) << reopened.error();
    // The leading slash is dropped from the part name. The content types were never set as a part;
    // saving adds them, here after the other part.
    EXPECT_EQ(reopened->partNames(), (std::vector<std::string>{"xl/workbook.xml", "[Content_Types].xml"}));
    EXPECT_EQ((*reopened->contentTypes())->contentTypeOf("xl/workbook.xml"), "application/xml");
}

}  // namespace
}  // namespace tabulon::package
