/*
 * Feeds small worksheet parts, built as strings, through each way of reading rows and compares the
 * results with one another and with literal JSON. A test passes sheetData content to readRows,
 * which wraps it into a worksheet; readPart then reads it under six combinations of options, both
 * laid out and straight as JSON, and calls expectOutlineOf for the outline. The first combination
 * sets the text the others must match, so even a test that ignores the returned text still checks
 * that the readers agree. Errors travel as text with the prefix "error: " and are compared in the
 * same way.
 */
#include "workbook/read/read_rows.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tabulon {
namespace {

// Item 3 is far longer than a cell that refers to it.
const std::string sharedStrings =
    "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
    "<si><t>Name</t></si><si><t>Age</t></si>"
    "<si><r><rPr><b/></rPr><t>Ri</t></r><r><t xml:space=\"preserve\">ch </t></r><rPh sb=\"0\" "
    "eb=\"1\"><t>ignored</t></rPh></si>"
    "<si><t>" +
    std::string(3000, 'x') + "</t></si></sst>";

// Style 0 General, 1 percent with two decimals, 2 a custom format with a text section.
const char* const styleSheet =
    "<styleSheet><numFmts count=\"1\"><numFmt numFmtId=\"164\" "
    "formatCode=\"0.0;-0.0;0.0;&quot;[&quot;@&quot;]&quot;\"/></numFmts>"
    "<cellStyleXfs><xf numFmtId=\"10\"/></cellStyleXfs>"
    "<cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"10\" applyNumberFormat=\"1\"/><xf "
    "numFmtId=\"164\"/></cellXfs></styleSheet>";

// The outline with a few leading rows tells what the rows laid out tell: their count, the width of
// row 1, the leading rows' texts, or the same error.
void expectOutlineOf(const std::string& xml, const Result<SheetRows>& laidOut, const SharedStrings& strings,
                     const Styles& styles, const SheetReadOptions& options) {
    // One leading row is only the row that gives the width; three also reach past the end of the
    // shorter sheets.
    for (std::size_t leading : {1, 3}) {
        // Each read gets its own CellFormats, so nothing that one read may leave in it can reach
        // the next.
        CellFormats formats(styles, false);
        Result<SheetOutline> outline = readSheetPartOutline(xml, strings, formats, leading, options);
        const std::string where = "outline of " + std::to_string(leading) + ", split from " +
                                  std::to_string(options.splitFrom) + ", " + std::to_string(options.pieces);
        // Both results are dereferenced below, so they must agree on success first. A failed
        // ASSERT leaves only this helper; readPart goes on with its next read.
        ASSERT_EQ(bool(outline), bool(laidOut)) << where;
        if (!laidOut) {
            EXPECT_EQ(outline.error(), laidOut.error()) << where;
            continue;
        }
        EXPECT_EQ(outline->rowCount(), laidOut->rowCount()) << where;
        // A sheet without rows has no row 0 to ask for its width, and the outline must then report
        // 0 columns.
        EXPECT_EQ(outline->columnCount(), laidOut->rowCount() == 0 ? 0 : laidOut->cellCount(0)) << where;
        const SheetRows& rows = outline->leadingRows();
        // The sheet may have fewer rows than the outline was asked for, so only rows that the full
        // read has are compared.
        for (std::size_t r = 0; r < std::min(leading, laidOut->rowCount()); ++r) {
            std::vector<std::string_view> got, expected;
            // The row bound is part of the loop condition: a row the outline lacks leaves got
            // empty and shows up as a mismatch instead of a read past the end.
            for (std::size_t c = 0; r < rows.rowCount() && c < rows.cellCount(r); ++c) got.push_back(rows.cell(r, c));
            for (std::size_t c = 0; c < laidOut->cellCount(r); ++c) expected.push_back(laidOut->cell(r, c));
            EXPECT_EQ(got, expected) << where << ", row " << r + 1;
        }
    }
}

// The rows as the reply's JSON array, or the error. Every way of reading the part must give the
// same: rows laid out or straight as JSON, in one pass or in two or eight pieces at once, with and
// without the quick scanner; and the outline of the rows agrees with them.
std::string readPart(const std::string& xml) {
    SharedStrings strings = SharedStrings::parse(sharedStrings).value();
    const Styles styles = Styles::parse(styleSheet).value();
    auto text = [](const Result<JsonRows>& rows) {
        // The result is const here, so array() is called on a temporary copy.
        return rows ? JsonRows(*rows).array(0, rows->rowCount()) : "error: " + rows.error();
    };
    std::string expected;
    bool first = true;
    for (bool scan : {false, true}) {
        // With SIZE_MAX no part is long enough to be split, with 0 even these short ones are. The
        // first pair fixes the type of the braced ones after it, and its second member is an int,
        // hence the cast of pieces below.
        for (auto [splitFrom, pieces] : {std::pair{SIZE_MAX, 8}, {0, 2}, {0, 8}}) {
            const SheetReadOptions options{
                .scanPlainRows = scan, .splitFrom = splitFrom, .pieces = std::size_t(pieces)};
            CellFormats formats(styles, false);
            Result<SheetRows> laidOut = readSheetPart(xml, strings, formats, options);
            // Laid-out rows are turned into JSON as well, so that one string comparison covers
            // both kinds of read.
            std::string got =
                laidOut ? JsonRows::of(*laidOut).value().array(0, laidOut->rowCount()) : "error: " + laidOut.error();
            // The plain read, in one pass and without the scanner, becomes the reference. It is
            // set before the JSON read of the same round, which is therefore checked against it
            // too.
            if (first) expected = got;
            first = false;
            EXPECT_EQ(got, expected) << "laid out, scanner " << scan << ", split from " << splitFrom << ", " << pieces;
            expectOutlineOf(xml, laidOut, strings, styles, options);
            CellFormats jsonFormats(styles, false);
            EXPECT_EQ(text(readSheetPartAsJson(xml, strings, jsonFormats, options)), expected)
                << "as JSON, scanner " << scan << ", split from " << splitFrom << ", " << pieces;
        }
    }
    return expected;
}

// The rows of a sheet with this sheetData content, without the outer brackets.
std::string readRows(const std::string& sheetData) {
    // The wrapper is part of what is tested: the dimension names only A1 whatever rows follow, and
    // the merged range A1:B2 must not add cells. It is one line of 130 characters before the
    // content, and the column in the XML error expected further down counts them, so a change here
    // moves that number.
    std::string xml =
        "<?xml version=\"1.0\"?><worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
        "<dimension ref=\"A1\"/><sheetData>" +
        sheetData +
        "</sheetData>"
        "<mergeCells count=\"1\"><mergeCell ref=\"A1:B2\"/></mergeCells></worksheet>";
    std::string rows = readPart(xml);
    // An empty sheet reads as "[]" and becomes an empty string. An error does not begin with a
    // bracket and is passed on whole.
    return rows.starts_with("[") ? rows.substr(1, rows.size() - 2) : rows;
}

// The tables below fill sheetData differently: whole rows for layout and failures, a single cell
// for display texts, a bare stored value for numbers. In the last two, expected is the text inside
// the quotes of the one cell.
struct Case {
    const char* name;
    const char* sheetData;
    const char* expected;
};

// A row ends at its last cell with a text or a formula: C1 with an empty value is dropped, but
// with a formula it widens the row to three cells. Rows left empty at the end vanish, while a
// missing row before a later one becomes null. When a column is stored twice the last cell wins
// even if it is empty, so A3 with 4 and then nothing leaves no row 3. A cell without a reference
// takes the column after the previous one, so the cell after C2 is D2.
TEST(ReadRows, LaysOutRowsAndCells) {
    const Case cases[] = {
        {"empty sheet", "", ""},
        {"only empty rows", "<row r=\"1\"/><row r=\"2\"><c r=\"A2\" s=\"1\"/></row>", ""},
        {"gaps become null and empty texts",
         "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c></row>"
         "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>Ann</t></is></c><c r=\"B2\"><v>30</v></c></row>"
         "<row r=\"4\"><c r=\"C4\" t=\"inlineStr\"><is><t>Bob</t></is></c></row>",
         "[\"Name\",\"Age\"],[\"Ann\",\"30\"],null,[\"\",\"\",\"Bob\"]"},
        {"trailing empty cells and rows dropped",
         "<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\" s=\"1\"/><c r=\"C1\" t=\"str\"><v></v></c></row>"
         "<row r=\"2\"><c r=\"A2\"/></row><row r=\"3\"/>",
         "[\"1\"]"},
        {"formula with an empty result counts",
         "<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"C1\" t=\"str\"><f>\"\"</f><v></v></c></row>"
         "<row r=\"2\"><c r=\"A2\"><f>B9</f></c></row>",
         "[\"1\",\"\",\"\"],[\"\"]"},
        {"rows and cells without references follow the previous ones",
         "<row><c><v>1</v></c><c><v>2</v></c></row><row><c r=\"C2\"><v>3</v></c><c><v>4</v></c></row>",
         "[\"1\",\"2\"],[\"\",\"\",\"3\",\"4\"]"},
        {"rows and cells out of order",
         "<row r=\"3\"><c r=\"B3\"><v>b</v></c><c r=\"A3\"><v>a</v></c></row><row r=\"1\"><c "
         "r=\"A1\"><v>x</v></c></row>",
         "[\"x\"],null,[\"a\",\"b\"]"},
        {"a column stored twice keeps its last cell",
         "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"
         "<row r=\"2\"><c r=\"B2\"><v>2</v></c><c r=\"A2\"><v>3</v></c><c r=\"B2\"/></row>"
         "<row r=\"3\"><c r=\"A3\"><v>4</v></c><c r=\"A3\"/></row>",
         "[\"1\"],[\"3\"]"},
        {"a row stored twice is merged",
         "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"2\"><c r=\"A2\"><v>2</v></c></row>"
         "<row r=\"1\"><c r=\"B1\"><v>3</v></c></row>",
         "[\"1\",\"3\"],[\"2\"]"},
        {"prefixed names and unknown elements",
         "<row r=\"1\" spans=\"1:1\"><x:c r=\"A1\" xmlns:x=\"urn:x\"><x:v>5</x:v><extLst><v>9</v></extLst></x:c>"
         "<ignored><c r=\"B1\"><v>7</v></c></ignored></row>",
         "[\"5\"]"},
        {"merged ranges are not spread",
         "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>X</t></is></c></row>"
         "<row r=\"2\"><c r=\"A2\" s=\"0\"/><c r=\"B2\"/></row>",
         "[\"X\"]"},
    };
    for (const Case& c : cases) EXPECT_EQ(readRows(c.sheetData), c.expected) << c.name;
}

TEST(ReadRows, DisplayTextsByStoredKind) {
    const Case cases[] = {
        {"shared string", "<c t=\"s\"><v>0</v></c>", "Name"},
        {"shared rich text without phonetic runs", "<c t=\"s\"><v>2</v></c>", "Rich "},
        {"shared string index out of range", "<c t=\"s\"><v>7</v></c>", "7"},
        {"inline rich text", "<c t=\"inlineStr\"><is><r><t>a</t></r><r><t>&amp;b</t></r><rPh><t>p</t></rPh></is></c>",
         "a\\u0026b"},
        {"inline CDATA", "<c t=\"inlineStr\"><is><t><![CDATA[<x>]]></t></is></c>", "\\u003cx\\u003e"},
        {"inline escapes", "<c t=\"inlineStr\"><is><r><t>cr_x000D_</t></r><r><t>_x005F_x0041_</t></r></is></c>",
         "cr\\r_x0041_"},
        {"boolean true", "<c t=\"b\"><v>1</v></c>", "TRUE"},
        {"boolean false", "<c t=\"b\"><v>0</v></c>", "FALSE"},
        {"boolean other value", "<c t=\"b\"><v>2.50</v></c>", "2.5"},
        {"formula string unformatted", "<c t=\"str\" s=\"2\"><f>A1</f><v>007</v></c>", "007"},
        {"formula string escapes", "<c t=\"str\"><f>A1</f><v>a_x000D_b_x005F_x0041_</v></c>", "a\\rb_x0041_"},
        {"error value", "<c t=\"e\"><v>#DIV/0!</v></c>", "#DIV/0!"},
        {"date", "<c t=\"d\"><v>2024-05-06T12:00:00</v></c>", "45418.5"},
        {"date only", "<c t=\"d\"><v>1900-03-01</v></c>", "61"},
        {"date with a long fraction", "<c t=\"d\"><v>2024-05-06T10:11:12.123Z</v></c>", "45418.4244458681"},
        {"date that is not one", "<c t=\"d\"><v>yesterday</v></c>", "yesterday"},
        {"number with explicit type", "<c t=\"n\"><v>1234.5</v></c>", "1234.5"},
        {"percent format", "<c s=\"1\"><v>0.5</v></c>", "50.00%"},
        {"custom format, number", "<c s=\"2\"><v>-2</v></c>", "-2.0"},
        {"custom format, text section", "<c s=\"2\" t=\"s\"><v>1</v></c>", "[Age]"},
        {"style index beyond the table", "<c s=\"99\"><v>0.25</v></c>", "0.25"},
    };
    for (const Case& c : cases) {
        // The cell has no reference, so it lands in A1 and the whole result is one row with one
        // text.
        std::string row = std::string("<row r=\"1\">") + c.sheetData + "</row>";
        EXPECT_EQ(readRows(row), std::string("[\"") + c.expected + "\"]") << c.name;
    }
}

// Numbers are rounded to 15 significant digits, which turns 0.30000000000000004 into 0.3. An
// integer of 15 digits is written out, one of 16 takes an exponent. A value that is not a number
// throughout, such as 12abc, is kept as its stored text.
TEST(ReadRows, NormalisesStoredNumbers) {
    const Case cases[] = {
        {"short decimal", "1234.5", "1234.5"},
        {"trailing zero", "2.50", "2.5"},
        {"binary noise", "0.30000000000000004", "0.3"},
        {"fifteen digits", "123456789012345", "123456789012345"},
        {"sixteen digits", "1000000000000000", "1E+15"},
        {"eighteen digits", "123456789012345678", "1.23456789012346E+17"},
        {"small", "0.000012345678901234567", "1.23456789012346E-05"},
        {"exponent written", "1.5E3", "1500"},
        {"negative", "-0.1", "-0.1"},
        {"leading zeros", "007", "7"},
        {"underscore is text", "1_000", "1_000"},
        {"not a number", "12abc", "12abc"},
    };
    for (const Case& c : cases) {
        std::string row = std::string("<row r=\"1\"><c r=\"A1\"><v>") + c.sheetData + "</v></c></row>";
        EXPECT_EQ(readRows(row), std::string("[\"") + c.expected + "\"]") << c.name;
    }
}

// The limits are tested one step beyond: row 1048577 after 1048576, and column XFE after XFD,
// which is 16384. A row number too large fails even on a row without cells. In the unclosed cell,
// 130 characters of wrapper and 29 of the row come before the closing row tag, which puts it at
// column 160.
TEST(ReadRows, FailsOnBadReferencesAndDamagedXml) {
    const Case cases[] = {
        {"cell reference", "<row r=\"1\"><c r=\"A0\"><v>1</v></c></row>",
         "error: cannot convert cell \"A0\" to coordinates: invalid cell name \"A0\""},
        {"cell reference beyond the last row", "<row r=\"1\"><c r=\"A1048577\"><v>1</v></c></row>",
         "error: row number exceeds maximum limit"},
        {"column beyond XFD", "<row r=\"1\"><c r=\"XFE1\"><v>1</v></c></row>",
         "error: the column number must be greater than or equal to 1 and less than or equal to 16384"},
        {"row number", "<row r=\"x\"><c><v>1</v></c></row>", "error: invalid row number \"x\""},
        {"row number too large", "<row r=\"1048577\"/>", "error: row number exceeds maximum limit"},
        {"unclosed cell", "<row r=\"1\"><c r=\"A1\"><v>1</v></row>",
         "error: XML syntax error on line 1, column 160: element <c> closed by </row>"},
    };
    for (const Case& c : cases) EXPECT_EQ(readRows(c.sheetData), c.expected) << c.name;
}

// Long enough for further readers to start among the rows; readRows checks that they give what
// one reader gives. With the long shared string, the rows' JSON outgrows the room the readers
// share.
std::string plainRows(int from, int to, int sharedString = 1) {
    // Column A holds the row's own number, so a row lost, repeated or moved changes the text. Row
    // 10 takes 71 characters of XML, but with shared string 3 its JSON is more than 3000 bytes
    // long.
    std::string rows;
    for (int r = from; r <= to; ++r) {
        std::string n = std::to_string(r);
        rows += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>" + n + "</v></c><c r=\"B" + n + "\" t=\"s\"><v>" +
                std::to_string(sharedString) + "</v></c></row>";
    }
    return rows;
}

// Each case has something that a reader starting in the middle could get wrong. A row number may
// come back after later rows, or belong between rows already read. Row tags inside a comment or
// CDATA are not rows. A row without a number depends on the row before it, which another piece may
// have read. Where both the first and the last row are bad, the error must be the one that a
// single pass reports.
TEST(ReadRows, SameRowsWhenReadInPieces) {
    const std::string cases[] = {
        plainRows(1, 40),
        plainRows(1, 10) + plainRows(30, 40),
        plainRows(1, 20) + "<row r=\"3\"><c r=\"C3\"><v>again</v></c></row>" + plainRows(21, 40),
        plainRows(1, 20) + plainRows(22, 40) + "<row r=\"21\"><c r=\"A21\"><v>late</v></c></row>",
        plainRows(1, 20) + "<!-- <row r=\"99\"><c r=\"A99\"><v>1</v></c></row> -->" + plainRows(21, 40),
        plainRows(1, 20) +
            "<row r=\"21\"><c r=\"A21\" t=\"inlineStr\"><is><t><![CDATA[<row r=\"7\">]]></t></is></c></row>" +
            plainRows(22, 40),
        plainRows(1, 20) + "<row><c><v>x</v></c><c><v>y</v></c></row>" + plainRows(22, 40) + "<row><c r=\"B\"/></row>",
        plainRows(1, 20) + "<row r=\"21\"/><row r=\"22\"><c r=\"A22\"/></row>" + plainRows(23, 40),
        plainRows(1, 25) + "<row r=\"26\"><c r=\"A0\"><v>1</v></c></row>" + plainRows(27, 40),
        "<row r=\"1\"><c r=\"A0\"/></row>" + plainRows(2, 39) + "<row r=\"40\"><c r=\"ZZZZ40\"/></row>",
        plainRows(1, 38) + "<row r=\"39\"><c r=\"A39\"><v>1</v></row>",
        plainRows(1, 5) + plainRows(6, 8, 3) + plainRows(9, 40),
        plainRows(1, 30) + plainRows(31, 33, 3) + plainRows(34, 40),
        plainRows(1, 3, 3) + plainRows(4, 10) + plainRows(30, 37) + plainRows(38, 40, 3),
        plainRows(1, 24) + plainRows(1000, 1020),
    };
    // The returned text is not needed, as the comparisons are made inside readPart.
    for (const std::string& rows : cases) readRows(rows);
    // Agreement alone would not show an error common to all readers, so one result is also
    // compared with a literal.
    EXPECT_EQ(readRows(plainRows(1, 2) + plainRows(5, 5)), "[\"1\",\"Age\"],[\"2\",\"Age\"],null,null,[\"5\",\"Age\"]");
}

}  // namespace
}  // namespace tabulon
