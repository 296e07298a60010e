/*
 * Tests the conversions between cell names and numbers: column letters, whole references and the
 * two ends of a range. Most tests are tables whose results pass through outcome, which turns a
 * value or an error into one string, so that successes and refusals sit side by side. A round trip
 * over all columns ties the two column conversions together, and the quick parser is held to the
 * full parser's results.
 */
#include "formula/cell_ref.hpp"

#include <gtest/gtest.h>

#include <string>

#include "text/quote.hpp"

namespace tabulon {
namespace {

// Shared by the column, parsing and formatting tables, which expect the same wording for a column
// out of range.
const std::string columnRange = "the column number must be greater than or equal to 1 and less than or equal to 16384";

// Expected outcome of a helper: the value's text, or the error text after "error: ".
template <typename T>
std::string outcome(const Result<T>& result) {
    // The error is handled first because the branches below read the value, which a failed result
    // does not have.
    if (!result) return "error: " + result.error();
    if constexpr (std::is_same_v<T, CellCoordinates>)
        return std::to_string(result->column) + "," + std::to_string(result->row);
    else if constexpr (std::is_same_v<T, int>)
        return std::to_string(*result);
    else
        return *result;
}

// The expected text is in the form outcome produces, so coordinates read "column,row", as in "2,3"
// for B3.
struct TextCase {
    std::string input;
    std::string expected;
};

// Letters count in base 26 with A as 1: XFD is 24*676 + 6*26 + 4 = 16384, the last column, and XFE
// is one too many. The long run of A's must give the range error and not an overflowed number.
// Quoted names in errors have control characters escaped.
TEST(CellRef, ColumnLettersToNumber) {
    const TextCase cases[] = {
        {"A", "1"},
        {"z", "26"},
        {"AA", "27"},
        {"AZ", "52"},
        {"BA", "53"},
        {"xfd", "16384"},
        {"XFD", "16384"},
        {"XFE", "error: " + columnRange},
        {"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", "error: " + columnRange},
        {"", "error: invalid column name \"\""},
        {"A1", "error: invalid column name \"A1\""},
        {"$A", "error: invalid column name \"$A\""},
        {"A B", "error: invalid column name \"A B\""},
        {"\xc3\x84", "error: invalid column name \"\xc3\x84\""},
        {"A\tB", "error: invalid column name \"A\\tB\""},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome(columnLettersToNumber(c.input)), c.expected) << c.input;
}

// There is no zero digit, so 26 is Z and 27 is AA; likewise 702 is ZZ and 703 is AAA. INT64_MAX
// shows that the range is checked on the full 64-bit value.
TEST(CellRef, ColumnNumberToLetters) {
    const struct {
        std::int64_t column;
        std::string expected;
    } cases[] = {
        {1, "A"},
        {26, "Z"},
        {27, "AA"},
        {52, "AZ"},
        {53, "BA"},
        {702, "ZZ"},
        {703, "AAA"},
        {16384, "XFD"},
        {0, "error: " + columnRange},
        {-1, "error: " + columnRange},
        {16385, "error: " + columnRange},
        {INT64_MAX, "error: " + columnRange},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome(columnNumberToLetters(c.column)), c.expected) << c.column;
}

TEST(CellRef, ColumnNumbersRoundTrip) {
    for (int column = 1; column <= maxColumnNumber; ++column) {
        const auto letters = columnNumberToLetters(column);
        // ASSERT ends the loop at the first failure, before a missing value is read and before
        // thousands of repeats are printed.
        ASSERT_TRUE(letters.ok());
        const auto back = columnLettersToNumber(*letters);
        ASSERT_TRUE(back.ok()) << *letters;
        ASSERT_EQ(*back, column) << *letters;
    }
}

// Takes the name already quoted and escaped, since the message shows it twice in that form.
std::string cellNameError(const std::string& quoted) {
    return "error: cannot convert cell " + quoted + " to coordinates: invalid cell name " + quoted;
}

// The row is judged before the column: XFE1048577 reports the row, XFE1 the column. The column
// part runs to the last letter with "$" removed, so "$A$1B2" complains about "A1B". A row that
// fits 64 bits but is too large gets the limit error; one more than INT64_MAX makes the name
// invalid. The literal with \xff is split because a following B would be read as part of the hex
// escape.
TEST(CellRef, ParseCellRef) {
    const TextCase cases[] = {
        {"A1", "1,1"},
        {"$B$3", "2,3"},
        {"xfd1048576", "16384,1048576"},
        {"A01", "1,1"},
        {"A+5", "1,5"},
        {"$A1", "1,1"},
        {"A$1", "1,1"},
        {"A0", cellNameError("\"A0\"")},
        {"1A", cellNameError("\"1A\"")},
        {"A", cellNameError("\"A\"")},
        {"A-1", cellNameError("\"A-1\"")},
        {"A-0", cellNameError("\"A-0\"")},
        {"A+", cellNameError("\"A+\"")},
        {"A+-1", cellNameError("\"A+-1\"")},
        {"A1 ", cellNameError("\"A1 \"")},
        {" A1", cellNameError("\" A1\"")},
        {"", cellNameError("\"\"")},
        {"A1$", cellNameError("\"A1$\"")},
        {"A1.5", cellNameError("\"A1.5\"")},
        {"A\n1", cellNameError("\"A\\n1\"")},
        {"A99999999999999999999", cellNameError("\"A99999999999999999999\"")},
        {"A9223372036854775808", cellNameError("\"A9223372036854775808\"")},
        {"A9223372036854775807", "error: row number exceeds maximum limit"},
        {"A1048577", "error: row number exceeds maximum limit"},
        {"XFE1048577", "error: row number exceeds maximum limit"},
        {"XFE1", "error: " + columnRange},
        {"A1B2", "error: invalid column name \"A1B\""},
        {"$A$1B2", "error: invalid column name \"A1B\""},
        {"$1", "error: invalid column name \"\""},
        {"A\xff"
         "B1",
         "error: invalid column name \"A\\xffB\""},
        {"XFD1048576", "16384,1048576"},
        {"AAA10", "703,10"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcome(parseCellRef(c.input)), c.expected) << c.input;
        // The quick form takes only what the full parse accepts, with the same result.
        if (std::optional<CellCoordinates> plain = plainCellRef(c.input)) {
            // The quick form may decline a name, which is not a failure. If it accepts a bad one,
            // the comparison fails, since the expected text is then an error.
            EXPECT_EQ(outcome(Result<CellCoordinates>(*plain)), c.expected) << c.input << ", quick form";
        }
    }
}

// A number below 1 gives the message that shows both numbers. Above the limits the row is reported
// first, so 16385 with 1048577 names the row.
TEST(CellRef, FormatCellRef) {
    const struct {
        std::int64_t column;
        std::int64_t row;
        std::string expected;
    } cases[] = {
        {1, 1, "A1"},
        {28, 5, "AB5"},
        {16384, 1048576, "XFD1048576"},
        {0, 1, "error: invalid cell reference [0, 1]"},
        {1, 0, "error: invalid cell reference [1, 0]"},
        {-3, -4, "error: invalid cell reference [-3, -4]"},
        {16385, 1, "error: " + columnRange},
        {1, 1048577, "error: row number exceeds maximum limit"},
        {16385, 1048577, "error: row number exceeds maximum limit"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(outcome(formatCellRef(c.column, c.row)), c.expected) << c.column << "," << c.row;
}

// Exactly one colon splits the text, and either side may be empty. With no colon both ends are the
// whole text; with two or more, both are the part before the first colon, so "A1:B2:C3" gives A1
// twice.
TEST(CellRef, RangeEnds) {
    const struct {
        std::string range;
        std::string start;
        std::string end;
    } cases[] = {
        {"A1:B2", "A1", "B2"}, {"C3", "C3", "C3"}, {"A1:B2:C3", "A1", "A1"}, {"", "", ""},
        {":", "", ""},         {"A1:", "A1", ""},  {":B2", "", "B2"},        {"A1::B2", "A1", "A1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rangeStartCell(c.range), c.start) << c.range;
        EXPECT_EQ(rangeEndCell(c.range), c.end) << c.range;
    }
}

}  // namespace
}  // namespace tabulon
