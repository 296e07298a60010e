/*
 * Pins down the parts that make up an empty workbook: their names and order, the settings inside
 * them, and the links between them. Two of the tests parse all parts into a map keyed by part name
 * and query it with XPath or by walking the nodes. The last one packs the same parts with Python
 * and loads the result with openpyxl, which catches what a check against our own expectations
 * cannot. All of them start from newWorkbookParts, so a part added there has to be listed,
 * targeted by a relationship and given a content type for the tests to pass.
 */
#include "workbook/write/new_workbook.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>
#include <pugixml.hpp>

namespace tabulon {
namespace {

namespace fs = std::filesystem;

// Parses every part, the content-type table and the relationship parts included, as all of them
// are XML. A parse error is reported with its offset and the other parts are still parsed.
std::map<std::string, pugi::xml_document> parseAll() {
    std::map<std::string, pugi::xml_document> docs;
    for (const NewWorkbookPart& part : newWorkbookParts()) {
        // The document is created inside the map and filled there, because a pugi::xml_document
        // cannot be copied.
        pugi::xml_document& doc = docs[std::string(part.name)];
        // The size is passed along, so the content need not end in a null character; load_buffer
        // works on a copy of its own.
        const pugi::xml_parse_result parsed = doc.load_buffer(part.content.data(), part.content.size());
        EXPECT_TRUE(parsed) << part.name << ": " << parsed.description() << " at " << parsed.offset;
    }
    return docs;
}

TEST(NewWorkbook, PartsInWritingOrder) {
    std::vector<std::string> names;
    for (const NewWorkbookPart& part : newWorkbookParts()) names.emplace_back(part.name);
    // Compares the whole list, so a part that is missing, added or moved fails alike.
    EXPECT_EQ(names, (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels", "docProps/app.xml",
                                               "docProps/core.xml", "xl/workbook.xml", "xl/_rels/workbook.xml.rels",
                                               "xl/worksheets/sheet1.xml", "xl/styles.xml", "xl/theme/theme1.xml"}));
}

TEST(NewWorkbook, PartsHoldTheFixedSettings) {
    // Not const, since the lookups below use operator[], which a const map does not have.
    auto docs = parseAll();
    const struct {
        const char* part;
        // As strings, counts and attributes fit one table: a count of twelve reads 12, and a path
        // that finds nothing reads as an empty string, which no row expects. Some rows use a count
        // of 0 to speak of many nodes at once, such as the one that finds no attribute of a cell
        // xf with a value other than 0.
        const char* xpath;  // evaluated as a string
        const char* want;
    } cases[] = {
        {"xl/workbook.xml", "/workbook/fileVersion/@appName", "xl"},
        {"xl/workbook.xml", "/workbook/fileVersion/@lastEdited", "6"},
        {"xl/workbook.xml", "/workbook/fileVersion/@lowestEdited", "6"},
        {"xl/workbook.xml", "/workbook/fileVersion/@rupBuild", "14420"},
        {"xl/workbook.xml", "/workbook/workbookPr/@filterPrivacy", "1"},
        {"xl/workbook.xml", "/workbook/workbookPr/@defaultThemeVersion", "164011"},
        {"xl/workbook.xml", "count(/workbook/bookViews/workbookView)", "1"},
        {"xl/workbook.xml", "/workbook/bookViews/workbookView/@xWindow", "0"},
        {"xl/workbook.xml", "/workbook/bookViews/workbookView/@yWindow", "0"},
        {"xl/workbook.xml", "/workbook/bookViews/workbookView/@windowWidth", "14805"},
        {"xl/workbook.xml", "/workbook/bookViews/workbookView/@windowHeight", "8010"},
        {"xl/workbook.xml", "count(/workbook/sheets/sheet)", "1"},
        {"xl/workbook.xml", "/workbook/sheets/sheet/@name", "Sheet1"},
        {"xl/workbook.xml", "/workbook/sheets/sheet/@sheetId", "1"},
        {"xl/workbook.xml", "/workbook/calcPr/@calcId", "122211"},
        {"xl/worksheets/sheet1.xml", "/worksheet/dimension/@ref", "A1"},
        {"xl/worksheets/sheet1.xml", "count(/worksheet/sheetViews/sheetView)", "1"},
        {"xl/worksheets/sheet1.xml", "/worksheet/sheetViews/sheetView/@tabSelected", "1"},
        {"xl/worksheets/sheet1.xml", "/worksheet/sheetViews/sheetView/@workbookViewId", "0"},
        {"xl/worksheets/sheet1.xml", "/worksheet/sheetFormatPr/@defaultRowHeight", "15"},
        {"xl/worksheets/sheet1.xml", "count(/worksheet/sheetData)", "1"},
        {"xl/worksheets/sheet1.xml", "count(/worksheet/sheetData/node())", "0"},
        {"xl/worksheets/sheet1.xml", "count(/worksheet/pageMargins)", "1"},
        {"xl/styles.xml", "count(/styleSheet/fonts/font)", "1"},
        {"xl/styles.xml", "/styleSheet/fonts/@count", "1"},
        {"xl/styles.xml", "/styleSheet/fonts/font/name/@val", "Calibri"},
        {"xl/styles.xml", "/styleSheet/fonts/font/sz/@val", "11"},
        {"xl/styles.xml", "/styleSheet/fonts/font/color/@theme", "1"},
        {"xl/styles.xml", "/styleSheet/fonts/font/family/@val", "2"},
        {"xl/styles.xml", "/styleSheet/fonts/font/scheme/@val", "minor"},
        {"xl/styles.xml", "/styleSheet/fills/@count", "2"},
        {"xl/styles.xml", "/styleSheet/fills/fill[1]/patternFill/@patternType", "none"},
        {"xl/styles.xml", "/styleSheet/fills/fill[2]/patternFill/@patternType", "gray125"},
        {"xl/styles.xml", "count(/styleSheet/borders/border)", "1"},
        {"xl/styles.xml", "count(/styleSheet/borders/border//@*)", "0"},
        {"xl/styles.xml", "count(/styleSheet/cellStyleXfs/xf)", "1"},
        {"xl/styles.xml", "count(/styleSheet/cellXfs/xf)", "1"},
        {"xl/styles.xml", "count(/styleSheet/cellXfs/xf/@*[. != '0'])", "0"},
        {"xl/styles.xml", "/styleSheet/cellStyles/cellStyle/@name", "Normal"},
        {"xl/styles.xml", "/styleSheet/cellStyles/cellStyle/@builtinId", "0"},
        {"xl/styles.xml", "/styleSheet/dxfs/@count", "0"},
        {"xl/styles.xml", "/styleSheet/tableStyles/@defaultTableStyle", "TableStyleMedium2"},
        {"xl/styles.xml", "/styleSheet/tableStyles/@defaultPivotStyle", "PivotStyleLight16"},
        {"docProps/core.xml", "/cp:coreProperties/dc:creator", "tabulon"},
        {"docProps/core.xml", "/cp:coreProperties/dcterms:created", "2006-09-16T00:00:00Z"},
        {"docProps/core.xml", "/cp:coreProperties/dcterms:modified", "2006-09-16T00:00:00Z"},
        {"docProps/app.xml", "/Properties/Application", "tabulon"},
        {"docProps/app.xml", "/Properties/TotalTime", "0"},
        {"xl/theme/theme1.xml", "/a:theme/a:themeElements/a:clrScheme/@name", "Office"},
        {"xl/theme/theme1.xml", "count(/a:theme/a:themeElements/a:clrScheme/*)", "12"},
        {"xl/theme/theme1.xml", "//a:majorFont/a:latin/@typeface", "Calibri Light"},
        {"xl/theme/theme1.xml", "//a:minorFont/a:latin/@typeface", "Calibri"},
        {"xl/theme/theme1.xml", "count(//a:fmtScheme/a:fillStyleLst/*)", "3"},
        {"xl/theme/theme1.xml", "count(//a:fmtScheme/a:lnStyleLst/a:ln)", "3"},
        {"xl/theme/theme1.xml", "count(//a:fmtScheme/a:effectStyleLst/a:effectStyle)", "3"},
        {"xl/theme/theme1.xml", "count(//a:fmtScheme/a:bgFillStyleLst/*)", "3"},
    };
    for (const auto& c : cases) {
        // pugixml knows no namespaces and matches names as written. Unprefixed steps therefore
        // work in spite of a default namespace, while a:theme or dc:creator match only if the part
        // uses that very prefix.
        const pugi::xpath_query query(c.xpath);
        EXPECT_EQ(query.evaluate_string(docs[c.part]), c.want) << c.part << " " << c.xpath;
    }
}

// Every relationship lands on a part of the package, and every part but the content-type table
// and the relationship parts has its content type.
TEST(NewWorkbook, RelationshipsAndContentTypesCoverEveryPart) {
    auto docs = parseAll();
    const struct {
        const char* relsPart;
        // A target is relative to the folder of the part that owns the relationships: nothing for
        // the package itself, xl/ for the workbook. So worksheets/sheet1.xml in the second part
        // stands for xl/worksheets/sheet1.xml.
        const char* base;
    } relationshipParts[] = {{"_rels/.rels", ""}, {"xl/_rels/workbook.xml.rels", "xl/"}};
    std::map<std::string, int> targeted;
    for (const auto& rels : relationshipParts) {
        for (const pugi::xml_node rel : docs[rels.relsPart].child("Relationships").children("Relationship")) {
            const std::string target = rels.base + std::string(rel.attribute("Target").value());
            // Uses count and not operator[], which would add the missing part to the map and so
            // hide it.
            EXPECT_TRUE(docs.count(target)) << rels.relsPart << " points to a missing part " << target;
            ++targeted[target];
        }
    }
    std::map<std::string, int> overridden;
    for (const pugi::xml_node o : docs["[Content_Types].xml"].child("Types").children("Override")) {
        // Part names in the content-type table begin with a slash and those of newWorkbookParts do
        // not, so the first character is dropped.
        ++overridden[std::string(o.attribute("PartName").value()).substr(1)];
    }
    std::size_t described = 0;
    for (const NewWorkbookPart& part : newWorkbookParts()) {
        const std::string name(part.name);
        // The table does not describe itself and nothing points to it, and relationship parts are
        // found by their place in the package instead of through a relationship.
        if (name == "[Content_Types].xml" || name.ends_with(".rels")) continue;
        ++described;
        // Exactly one: a part that nothing points to reads as 0 here, because operator[] adds a
        // zero for a new key, and a part targeted twice reads as 2.
        EXPECT_EQ(targeted[name], 1) << name;
        EXPECT_EQ(overridden[name], 1) << name;
    }
    // With one override found for each described part, equal sizes leave no room for further ones.
    EXPECT_EQ(overridden.size(), described);  // no override for a part that is not there
}

// An independent reader accepts the package; the archive is built by Python's zipfile so that
// this test does not depend on our own writer.
TEST(NewWorkbook, IndependentReaderOpensIt) {
    // The import is tried first, so that a machine without Python or without openpyxl skips the
    // test instead of failing it.
    if (std::system("/usr/bin/python3 -c 'import openpyxl' >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "/usr/bin/python3 with openpyxl is not installed";
    }
    // The process id keeps test processes that run at the same time out of each other's folder.
    const fs::path dir = fs::temp_directory_path() / ("new-workbook-" + std::to_string(::getpid()));
    // Clears what an interrupted run with the same process id may have left.
    fs::remove_all(dir);
    std::string names;
    for (const NewWorkbookPart& part : newWorkbookParts()) {
        const fs::path file = dir / "parts" / std::string(part.name);
        // Part names hold slashes and so become nested folders, which have to exist first:
        // ofstream creates a file but no folders.
        fs::create_directories(file.parent_path());
        // The stream is a temporary that closes at the end of the statement, so the file is
        // complete before Python reads it. Binary mode keeps the bytes as they are.
        std::ofstream(file, std::ios::binary) << part.content;
        // The quotes matter for [Content_Types].xml, whose brackets the shell would otherwise take
        // for a pattern.
        names += " '" + std::string(part.name) + "'";
    }
    // The script gets the folder first and then the names, and zips the parts in the order given.
    // A failed assert ends Python with a nonzero status, which is all the test looks at; the
    // values after the commas are there for the printed message. An empty sheet may come back
    // either as no rows or as one row with a single None, so both are accepted.
    std::ofstream(dir / "check.py") << R"(import sys, zipfile, openpyxl
folder, names = sys.argv[1], sys.argv[2:]
book = folder + "/book.xlsx"
with zipfile.ZipFile(book, "w", zipfile.ZIP_DEFLATED) as z:
    for name in names:
        z.write(folder + "/parts/" + name, name)
wb = openpyxl.load_workbook(book)
assert wb.sheetnames == ["Sheet1"], wb.sheetnames
ws = wb.active
assert ws.title == "Sheet1", ws.title
assert ws.sheet_view.tabSelected, "Sheet1 is not the selected tab"
assert list(ws.iter_rows(values_only=True)) in ([], [(None,)]), "Sheet1 is not empty"
assert wb.loaded_theme and b"Office" in wb.loaded_theme, "theme not loaded"
assert wb.properties.creator == "tabulon", wb.properties.creator
assert ws["A1"].font.name == "Calibri" and ws["A1"].font.sz == 11, ws["A1"].font
)";
    const std::string command =
        "/usr/bin/python3 '" + (dir / "check.py").string() + "' '" + (dir).string() + "'" + names;
    // The expectation is not fatal, so the folder is removed below even when the check fails.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    fs::remove_all(dir);
}

}  // namespace
}  // namespace tabulon
