/*
 * Follows text from setCellText to the bytes of a saved workbook: how it is cut and escaped, which
 * cell takes it, which style that cell gets, and what becomes of formulas, calculation chain
 * entries and shared strings. Several tests load a sheet body into a new session, set some cells
 * and compare a part's XML after a save and a reopen, so they see what is stored and not what the
 * session holds in memory. A text new to the workbook takes the next shared string index, so the
 * number expected in a cell's v element tells which call wrote it. Refusals and added sheets are
 * covered at the end.
 */
#include "workbook/write/cell_text.hpp"

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "package/zip_reader.hpp"
#include "workbook/part_documents.hpp"
#include "workbook/session.hpp"
#include "xml/string_escapes.hpp"

namespace tabulon {
namespace {

// The part behind Sheet1 in a workbook from createNew, so editing this path and naming that sheet
// in setCellText reach the same XML.
constexpr const char* sheetPart = "xl/worksheets/sheet1.xml";

// A new workbook whose only sheet holds the given children of <worksheet>.
WorkbookSession sessionWithSheet(const std::string& body) {
    WorkbookSession session = WorkbookSession::createNew();
    // This is the session's own document, not a copy: loading into it replaces the whole sheet,
    // and the later setCellText calls and saves work on the loaded content.
    pugi::xml_document* sheet = *session.editPart(sheetPart);
    std::string xml =
        R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)" + body + "</worksheet>";
    // EXPECT and not ASSERT, because the fatal form needs a function that returns void.
    EXPECT_TRUE(sheet->load_string(xml.c_str(), xmlEditParseOptions));
    return session;
}

// The part as a save writes it.
std::string partXml(WorkbookSession& session, const char* part) {
    // A writable array, since mkdtemp replaces the six X characters in place; a pointer to a
    // literal would not do.
    char folder[] = "/tmp/cell-text-XXXXXX";
    if (!mkdtemp(folder)) return "";
    std::string path = std::string(folder) + "/book.xlsx";
    std::string xml;
    // A failed save is reported with its message here, while a failed reopen or an absent part
    // shows only as an empty result.
    if (Status saved = session.saveAs(path); !saved) {
        ADD_FAILURE() << saved.error();
    } else if (Result<WorkbookSession> opened = WorkbookSession::open(path); opened) {
        // The bytes are a view, and the reopened session lives only inside this branch, so they
        // are copied into a string that outlasts it.
        Result<std::string_view> bytes = opened->package().part(part);
        if (bytes) xml = *bytes;
    }
    std::filesystem::remove_all(folder);
    return xml;
}

// Gives the stretch from the first occurrence of one mark through the end of the next occurrence
// of the other, both included, or an empty string when the first mark is absent. The second mark
// has to follow the first, as the length is worked out from its position.
std::string between(const std::string& xml, const std::string& from, const std::string& to) {
    std::size_t begin = xml.find(from);
    if (begin == std::string::npos) return "";
    return xml.substr(begin, xml.find(to, begin) - begin + to.size());
}

// std::string can repeat a single char only; this repeats pieces of several bytes, such as a UTF-8
// sequence or an escape.
std::string repeat(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

TEST(FitCellText, EscapesAndCutsAsStored) {
    const std::string emoji = "\xF0\x9F\x98\x80";  // two UTF-16 units
    // One unit short of the limit of 32767, to place an emoji right at the edge. With the emoji
    // after it the text has 32768 units; half a pair may not stay, so the stored text ends at
    // 32766. With one x fewer it has exactly 32767 and fits whole.
    const std::string x32766 = std::string(32766, 'x');
    struct Case {
        // An escape that is added can complete one that was only begun: in the text _x0041
        // followed by the byte 1, the escape _x0001_ brings the underscore that was lacking, so
        // the first underscore must be escaped too. Cutting comes before escaping: 32767 control
        // characters all stay, as 7 * 32767 = 229369 bytes, while _x0041_ after 32766 letters is
        // cut to a lone underscore that needs no escape.
        std::string in, stored;
        // False where something is lost on the way in: the text is cut at the limit, or an invalid
        // byte becomes U+FFFD.
        bool readsBack = true;  // the stored text decodes to the text sent
    } cases[] = {
        {"plain", "plain"},
        {"a_b _x _x12_ _x00D_ _x000G_ _y0041_", "a_b _x _x12_ _x00D_ _x000G_ _y0041_"},
        {"tab\tlf\ncr\r", "tab\tlf\ncr\r"},
        {std::string("a\0b", 3), "a_x0000_b"},
        {"\x01\x1F\x7F", "_x0001__x001F_\x7F"},
        {"\xEF\xBF\xBE\xEF\xBF\xBF\xEF\xBF\xBD", "_xFFFE__xFFFF_\xEF\xBF\xBD"},
        {"bad \xC3 byte", "bad \xEF\xBF\xBD byte", false},
        // Literal texts that read as escapes keep their underscore by escaping it.
        {"_x000D_", "_x005F_x000D_"},
        {"_x000d__X000D_", "_x005F_x000d__X000D_"},
        {"_x005F_x0041_", "_x005F_x005F_x005F_x0041_"},
        {"_x0041_x0042_", "_x005F_x0041_x005F_x0042_"},
        {"_x0041\x01", "_x005F_x0041_x0001_"},
        {"_x0041", "_x0041"},
        {"_xD83D__xDE00_", "_x005F_xD83D__x005F_xDE00_"},
        // The limit counts the text as sent, in UTF-16 units, and never splits a pair.
        {std::string(maxCellTextUnits, 'x'), std::string(maxCellTextUnits, 'x')},
        {std::string(maxCellTextUnits + 1, 'x'), std::string(maxCellTextUnits, 'x'), false},
        {x32766.substr(1) + emoji, x32766.substr(1) + emoji},
        {repeat(emoji, 16383) + "x", repeat(emoji, 16383) + "x"},
        {x32766 + emoji, x32766, false},
        {x32766 + "y" + emoji, x32766 + "y", false},
        {x32766.substr(1) + emoji + "z", x32766.substr(1) + emoji, false},
        {repeat(emoji, 20000), repeat(emoji, 16383), false},
        {std::string(40000, 'x'), std::string(maxCellTextUnits, 'x'), false},
        {std::string(maxCellTextUnits, '\x01'), repeat("_x0001_", maxCellTextUnits)},
        {repeat("\xC3\xA9", 40000), repeat("\xC3\xA9", maxCellTextUnits), false},
        {x32766 + "_x0041_", x32766 + "_", false},
    };
    for (const Case& c : cases) {
        std::string scratch;
        std::string stored(fitCellText(c.in, scratch));
        EXPECT_EQ(stored, c.stored) << c.in.substr(0, 20);
        if (!c.readsBack) continue;
        // Decodes in place, so from here on the string holds what a reader would see and no longer
        // the stored form.
        xml::decodeStringEscapes(stored);
        EXPECT_EQ(stored, c.in) << c.in.substr(0, 20);
    }
}

TEST(SetCellText, CellsAndRowsLandInOrder) {
    WorkbookSession session = sessionWithSheet(R"(<sheetData><row r="2"><c r="B2"><v>1</v></c></row></sheetData>)");
    // Row 2 exists; rows 1, 3 and 5 have to be made before it and after it, with row 5 made ahead
    // of row 3. The lower-case references must come out in upper case.
    for (const char* ref : {"d2", "A2", "c5", "C1", "a3"}) ASSERT_TRUE(session.setCellText("Sheet1", ref, "t"));
    std::string xml = partXml(session, sheetPart);
    std::string order;
    // The searched mark is six characters long, so the reference begins at offset 6 and runs to
    // the next quote.
    for (std::size_t at = xml.find("<c r=\""); at != std::string::npos; at = xml.find("<c r=\"", at + 1))
        order += xml.substr(at + 6, xml.find('"', at + 6) - at - 6) + " ";
    EXPECT_EQ(order, "C1 A2 B2 D2 A3 C5 ");
    // The number already in B2 stays as it was, and D2 holds index 0 because every call sends the
    // same text.
    EXPECT_NE(xml.find(R"(<c r="B2"><v>1</v></c><c r="D2" t="s"><v>0</v></c>)"), std::string::npos) << xml;
}

TEST(SetCellText, MergedRangeSendsTheTextToItsFirstCell) {
    // The two ranges overlap in C3, which is the last cell of the first range and the first cell
    // of the second.
    WorkbookSession session = sessionWithSheet(
        R"(<sheetData/><mergeCells count="2"><mergeCell ref="B2:C3"/><mergeCell ref="C3:D4"/></mergeCells>)");
    // C3 lies in both ranges and the one listed first decides, so the text goes to B2.
    ASSERT_TRUE(session.setCellText("Sheet1", "C3", "first"));
    // D4 leads to C3, and there it stops: the target is not looked up again, though C3 itself
    // belongs to the range that starts at B2.
    ASSERT_TRUE(session.setCellText("Sheet1", "D4", "second"));
    ASSERT_TRUE(session.setCellText("Sheet1", "B3", "third"));
    std::string xml = partXml(session, sheetPart);
    // Index 2 is the third text, which came in through B3 and replaced the first one.
    EXPECT_NE(xml.find(R"(<c r="B2" t="s"><v>2</v></c>)"), std::string::npos) << xml;
    EXPECT_NE(xml.find(R"(<c r="C3" t="s"><v>1</v></c>)"), std::string::npos) << xml;
    // The cell that was asked for is not even created when the text goes elsewhere.
    EXPECT_EQ(xml.find(R"(r="D4")"), std::string::npos) << xml;
}

TEST(SetCellText, StyleComesFromTheCellRowOrFirstStyledColumn) {
    WorkbookSession session = sessionWithSheet(
        R"(<cols><col min="1" max="3" width="9"/><col min="4" max="6" style="5"/><col min="5" max="5" style="7"/></cols>)"
        R"(<sheetData><row r="2" s="3" customFormat="1"><c r="A2" s="9"/></row></sheetData>)");
    // A2 keeps its own style 9 although its row has 3, and the new B2 takes the row's 3. E1 is in
    // column 5, which two col elements cover; the earlier one gives 5. A1 falls under a col that
    // sets only a width, so it gets no style attribute at all.
    for (const char* ref : {"A2", "B2", "E1", "A1"}) ASSERT_TRUE(session.setCellText("Sheet1", ref, "x"));
    std::string xml = partXml(session, sheetPart);
    EXPECT_NE(xml.find(R"(<c r="A2" s="9" t="s">)"), std::string::npos) << xml;
    EXPECT_NE(xml.find(R"(<c r="B2" s="3" t="s">)"), std::string::npos) << xml;
    EXPECT_NE(xml.find(R"(<c r="E1" s="5" t="s">)"), std::string::npos) << xml;
    EXPECT_NE(xml.find(R"(<c r="A1" t="s">)"), std::string::npos) << xml;
}

TEST(SetCellText, FormulasInlineStringsAndCalcChainEntriesGo) {
    WorkbookSession session = sessionWithSheet(
        R"(<sheetData><row r="1">)"
        R"(<c r="A1"><f t="shared" ref="A1:A3" si="0">B1*2</f><v>2</v></c><c r="B1"><f>1+0</f><v>1</v></c>)"
        R"(<c r="C1" t="inlineStr"><is><t>old</t></is></c></row>)"
        R"(<row r="2"><c r="A2"><f t="shared" si="0"/><v>4</v></c></row>)"
        R"(<row r="3"><c r="A3"><f t="shared" si="0"/><v>6</v></c><c r="B3"><f t="shared" si="1" ref="B3"/></c></row>)"
        R"(</sheetData>)");
    // The new workbook is given a chain by hand, which takes the part with its content type and,
    // below, a relationship from the workbook part.
    pugi::xml_document& chainPart = session.createPart(
        "xl/calcChain.xml", "application/vnd.openxmlformats-officedocument.spreadsheetml.calcChain+xml");
    ASSERT_TRUE(chainPart.load_string(R"(<calcChain xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
                                      R"(<c r="A1" i="1"/><c r="A2"/><c r="B1"/><c r="A3"/><c r="B3"/></calcChain>)"));
    ASSERT_TRUE(session.addRelationship("xl/workbook.xml",
                                        "http://schemas.openxmlformats.org/officeDocument/2006/relationships/calcChain",
                                        "calcChain.xml"));

    // A1 carries the text of the shared formula that A2 and A3 only refer to by si, so overwriting
    // it must not leave those two without a formula.
    ASSERT_TRUE(session.setCellText("Sheet1", "A1", "text"));
    ASSERT_TRUE(session.setCellText("Sheet1", "C1", "new"));
    std::string xml = partXml(session, sheetPart);
    EXPECT_NE(xml.find(R"(<c r="A1" t="s"><v>0</v></c>)"), std::string::npos) << xml;
    // The shared formula's next cell takes over as its anchor.
    EXPECT_NE(xml.find(R"(<c r="A2"><f t="shared" ref="A2:A3" si="0">B2*2</f><v>4</v></c>)"), std::string::npos) << xml;
    EXPECT_NE(xml.find(R"(<c r="A3"><f t="shared" si="0"/><v>6</v></c>)"), std::string::npos) << xml;
    EXPECT_NE(xml.find(R"(<f>1+0</f>)"), std::string::npos) << xml;
    EXPECT_NE(xml.find(R"(<c r="C1" t="s"><v>1</v></c>)"), std::string::npos) << xml;
    // An entry that took its sheet from a removed one names it itself.
    std::string chain = partXml(session, "xl/calcChain.xml");
    // An entry without an i attribute belongs to the sheet of the entry before it, so the i of the
    // removed A1 passes to A2. The space in the searched mark keeps it from matching calcChain
    // itself.
    EXPECT_EQ(chain.substr(chain.find("<c ")), R"(<c r="A2" i="1"/><c r="B1"/><c r="A3"/><c r="B3"/></calcChain>)");

    // Once the chain is empty the part and its relationship go at the save.
    for (const char* ref : {"A2", "B1", "A3", "B3"}) ASSERT_TRUE(session.setCellText("Sheet1", ref, "x"));
    char folder[] = "/tmp/cell-text-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    std::string path = std::string(folder) + "/book.xlsx";
    ASSERT_TRUE(session.saveAs(path));
    Result<WorkbookSession> saved = WorkbookSession::open(path);
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_FALSE(saved->package().hasPart("xl/calcChain.xml"));
    std::string rels(*saved->package().part("xl/_rels/workbook.xml.rels"));
    EXPECT_EQ(rels.find("calcChain"), std::string::npos) << rels;
    // The content type of the removed part has to go as well, or the table would describe a part
    // that is not there.
    std::string types(*saved->package().part("[Content_Types].xml"));
    EXPECT_EQ(types.find("calcChain"), std::string::npos) << types;
    std::filesystem::remove_all(folder);
}

TEST(SetCellText, PlainEntriesAreReusedAndCountsFollow) {
    WorkbookSession session = WorkbookSession::createNew();
    pugi::xml_document& sst = session.createPart(
        "xl/sharedStrings.xml", "application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml");
    // Index 0 is formatted text, and 1 and 2 are equal plain texts. The count of 9 is wrong on
    // purpose, to show when the attribute is rewritten.
    ASSERT_TRUE(sst.load_string(
        R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="9" uniqueCount="3">)"
        R"(<si><r><t>rich</t></r></si><si><t>plain</t></si><si><t>plain</t></si></sst>)",
        xmlEditParseOptions));
    ASSERT_TRUE(session.addRelationship(
        "xl/workbook.xml", "http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings",
        "sharedStrings.xml"));
    // The session learns of the table only when it is opened again.
    char folder[] = "/tmp/cell-text-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    std::string path = std::string(folder) + "/book.xlsx";
    ASSERT_TRUE(session.saveAs(path));
    Result<WorkbookSession> opened = WorkbookSession::open(path);
    ASSERT_TRUE(opened) << opened.error();

    // A save with no new text leaves the stored counts alone, even the 9.
    EXPECT_EQ(between(partXml(*opened, "xl/sharedStrings.xml"), "<sst", ">"),
              R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="9" uniqueCount="3">)");
    // The first plain finds an entry, rich cannot use the formatted one and is added at index 3,
    // and the text with the leading space is added at 4. The two repeats add nothing, so five
    // calls end with five entries.
    for (const char* text : {"plain", "rich", " lead", "plain", "rich"})
        ASSERT_TRUE(opened->setCellText("Sheet1", "A1", text));
    ASSERT_TRUE(opened->saveAs(path));
    Result<WorkbookSession> again = WorkbookSession::open(path);
    ASSERT_TRUE(again);
    std::string saved(*again->package().part("xl/sharedStrings.xml"));
    EXPECT_NE(saved.find(R"(count="5" uniqueCount="5")"), std::string::npos) << saved;
    EXPECT_NE(
        saved.find(
            R"(<si><t>plain</t></si><si><t>plain</t></si><si><t>rich</t></si><si><t xml:space="preserve"> lead</t></si></sst>)"),
        std::string::npos)
        << saved;
    std::string sheet(*again->package().part(sheetPart));
    // The last call sent rich, so the cell points to the entry added for it and not to the
    // formatted one at 0.
    EXPECT_NE(sheet.find(R"(<c r="A1" t="s"><v>3</v></c>)"), std::string::npos) << sheet;
    std::filesystem::remove_all(folder);
}

TEST(SetCellText, RefusesWhatLookupAndReferencesRefuse) {
    WorkbookSession session = WorkbookSession::createNew();
    EXPECT_EQ(session.setCellText("Nope", "A1", "x").error(), "sheet Nope does not exist");
    EXPECT_EQ(session.setCellText("", "A1", "x").error(), "the sheet name can not be blank");
    // One row past the last, 1048576. That the complaint is about the row shows that the sheet was
    // found in spite of the lower-case name.
    EXPECT_EQ(session.setCellText("sheet1", "A1048577", "x").error(), "row number exceeds maximum limit");
    EXPECT_EQ(session.setCellText("Sheet1", "1A", "x").error(),
              R"(cannot convert cell "1A" to coordinates: invalid cell name "1A")");
}

TEST(AddWorksheet, AppendsAnUnselectedSheetWithTheNextIdAndFreePart) {
    WorkbookSession session = WorkbookSession::createNew();
    // Set straight in the package, so no sheet of the workbook uses it, yet its name must not be
    // given out again.
    session.package().setPart("xl/worksheets/sheet2.xml", "<worksheet/>");  // taken by something else
    Result<std::size_t> added = session.addWorksheet("Data");
    ASSERT_TRUE(added) << added.error();
    EXPECT_EQ(*added, 1u);
    EXPECT_EQ(session.sheets()[1].part, "xl/worksheets/sheet3.xml");
    // A name that exists, in whatever case, gives the index of that sheet instead of an error or a
    // second sheet.
    EXPECT_EQ(*session.addWorksheet("DATA"), 1u);
    EXPECT_EQ(session.addWorksheet("a:b").error(), "the sheet can not contain any of the characters :\\/?*[or]");
    EXPECT_EQ(session.findSheetIndex("data"), std::optional<std::size_t>(1));
    EXPECT_EQ(session.findSheetIndex("x/y"), std::nullopt);
    std::string workbook = partXml(session, "xl/workbook.xml");
    // The sheetId follows Sheet1's 1, while the part number skipped to 3: the two are chosen
    // separately.
    EXPECT_NE(workbook.find(R"(<sheet name="Data" sheetId="2" r:id="rId4"/>)"), std::string::npos) << workbook;
    std::string rels = partXml(session, "xl/_rels/workbook.xml.rels");
    EXPECT_NE(
        rels.find(
            R"(Id="rId4" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet3.xml")"),
        std::string::npos)
        << rels;
    std::string sheet = partXml(session, "xl/worksheets/sheet3.xml");
    // The view has no tabSelected attribute, which keeps the first sheet the selected one.
    EXPECT_NE(sheet.find(R"(<dimension ref="A1"/><sheetViews><sheetView workbookViewId="0"/></sheetViews>)"),
              std::string::npos)
        << sheet;
    EXPECT_EQ((*session.package().contentTypes())->contentTypeOf("xl/worksheets/sheet3.xml"),
              "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml");
}

}  // namespace
}  // namespace tabulon
