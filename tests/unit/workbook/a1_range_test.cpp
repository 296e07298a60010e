/*
 * Tests the path from range text to coordinates and back: splitRangeText separates a sheet name
 * from the cells, parseA1Range turns the whole text into 1-based corners, and formatA1Range writes
 * corners as text again. parseA1Cells is tested here for what it must refuse.
 */
#include "workbook/a1_range.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tabulon {
namespace {

// Flattens a result to one string, so that successes and error messages fit in the same table:
// "Data!B2:D10" becomes "[Data]2,2:4,10", column before row.
std::string outcome(std::string_view text) {
    Result<A1Range> range = parseA1Range(text);
    if (!range) return "error: " + range.error();
    const std::string out = range->sheet ? "[" + *range->sheet + "]" : "";
    return out + std::to_string(range->first.column) + "," + std::to_string(range->first.row) + ":" +
           std::to_string(range->last.column) + "," + std::to_string(range->last.row);
}

// A 0 in the last corner means open-ended: "A:C" gives 1,1:3,0 and "2:5" gives 1,2:0,5. Corners
// given backwards are put in order, so "D10:B2" equals "B2:D10".
TEST(A1Range, Parses) {
    const std::pair<std::string, std::string> cases[] = {
        {"B2:D10", "2,2:4,10"},
        {"Data!B2:D10", "[Data]2,2:4,10"},
        {"'My sheet'!A:C", "[My sheet]1,1:3,0"},
        {"'It''s'!C3", "[It's]3,3:3,3"},
        {"'It''s'", "error: invalid range \"'It''s'\""},
        {"2:5", "1,2:0,5"},
        {"A2:D", "1,2:4,0"},
        {"$C$3", "3,3:3,3"},
        {"D10:B2", "2,2:4,10"},
        {"a1:$b$2", "1,1:2,2"},
        {"A1:B", "1,1:2,0"},
        {"Data!XFD1048576", "[Data]16384,1048576:16384,1048576"},
        {"A1:B2:C3", "error: invalid range \"A1:B2:C3\""},
        {"A:5", "error: invalid range \"A:5\""},
        {"Data!", "error: invalid range \"Data!\""},
        {"'open!A1", "error: invalid range \"'open!A1\""},
        {"XFE1:XFE2", "error: invalid range \"XFE1:XFE2\""},
        {"", "error: range is empty"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(outcome(text), expected) << text;
}

// XFD (16384) and 1048576 are the last column and row, so XFE1 and A1048577 fall just outside. A
// lone "AB" is refused although "A:C" is a valid range, and a cell cannot be paired with a bare
// row.
TEST(A1Range, RefusesWhatIsNoCell) {
    for (std::string_view text :
         {"Data", "AB", "XFE1", "A0", "A1048577", "R1C1", "AAAA1", "A1 ", "1:A1", "A1:5", "$", "A12345678", "MyRange"})
        EXPECT_FALSE(parseA1Cells(text)) << text;
}

// Without quotes the last "!" ends the sheet name, so "a!b!C3" has the sheet a!b. A quoted name
// may stand alone and leaves the cells empty, which parseA1Range then refuses. The cells are not
// checked here: "Total" passes.
TEST(A1Range, SplitsTheSheetName) {
    const std::pair<std::string, std::string> cases[] = {
        {"Data!B2", "[Data]B2"}, {"'It''s'!B2", "[It's]B2"}, {"'It''s'", "[It's]"},         {"B2", "B2"},
        {"Data", "Data"},        {"a!b!C3", "[a!b]C3"},      {"'x!y'!Total", "[x!y]Total"}, {"Data!", "error"},
        {"!A1", "error"},        {"''!A1", "error"},         {"'Data'A1", "error"},         {"'Data'!", "error"},
    };
    for (const auto& [text, expected] : cases) {
        Result<RangeText> parts = splitRangeText(text);
        EXPECT_EQ(parts ? (parts->sheet ? "[" + *parts->sheet + "]" : "") + std::string(parts->cells) : "error",
                  expected)
            << text;
    }
}

// Names that could be read as a cell, a column or a number are quoted, as are those with a space
// or an apostrophe, which is doubled. Equal corners collapse to one cell.
TEST(A1Range, FormatsSheetNames) {
    EXPECT_EQ(formatA1Range("Data", {1, 1}, {2, 3}), "Data!A1:B3");
    EXPECT_EQ(formatA1Range("Data", {3, 3}, {3, 3}), "Data!C3");
    EXPECT_EQ(formatA1Range("My sheet", {1, 1}, {1, 2}), "'My sheet'!A1:A2");
    EXPECT_EQ(formatA1Range("It's", {1, 1}, {1, 1}), "'It''s'!A1");
    EXPECT_EQ(formatA1Range("A1", {1, 1}, {1, 1}), "'A1'!A1");
    EXPECT_EQ(formatA1Range("AB", {1, 1}, {1, 1}), "'AB'!A1");
    EXPECT_EQ(formatA1Range("2024", {1, 1}, {1, 1}), "'2024'!A1");
}

}  // namespace
}  // namespace tabulon
