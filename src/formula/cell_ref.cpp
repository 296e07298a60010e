/*
 * Converts between A1 texts and column and row numbers, and takes ranges apart. parseCellRef cuts
 * a reference after its last letter or dollar sign and reads the row from the right part, then the
 * column from the left; formatCellRef goes the other way through columnNumberToLetters. The column
 * helper signals bad text as 0 and excess as a value above the limit, which its callers turn into
 * errors. The range functions return views into their argument, valid only as long as its text.
 */
#include "formula/cell_ref.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>

#include "text/quote.hpp"

namespace tabulon {
namespace {

bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

Error columnRangeError() {
    return makeError("the column number must be greater than or equal to 1 and less than or equal to " +
                     std::to_string(maxColumnNumber));
}

Error invalidColumnNameError(std::string_view letters) {
    return makeError("invalid column name " + text::quoteText(letters));
}

Error cellNameError(std::string_view ref) {
    const std::string quoted = text::quoteText(ref);
    return makeError("cannot convert cell " + quoted + " to coordinates: invalid cell name " + quoted);
}

Error rowLimitError() { return makeError("row number exceeds maximum limit"); }

// Column value of letters with dollar signs skipped. Saturates above the limit so that any
// length of text stays free of overflow; 0 means a character that is not a letter, or none.
int columnValueSkippingDollars(std::string_view text) {
    int value = 0;
    bool anyLetter = false;
    for (const char c : text) {
        if (c == '$') continue;
        if (!isAsciiLetter(c)) return 0;
        anyLetter = true;
        // Setting bit 0x20 makes the letter lower case. AB gives 1 * 26 + 2 = 28. The last step
        // starts from at most 16384, so the value never exceeds 16384 * 26 + 26 = 426010.
        if (value <= maxColumnNumber) value = value * 26 + ((c | 0x20) - 'a' + 1);
    }
    return anyLetter ? value : 0;
}

// A decimal integer with one optional sign that fits in 64 bits and is above 0.
bool parsePositiveRow(std::string_view text, std::int64_t& row) {
    std::size_t at = 0;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    if (at == text.size()) return false;
    std::uint64_t value = 0;
    constexpr std::uint64_t limit = std::numeric_limits<std::int64_t>::max();
    for (; at < text.size(); ++at) {
        if (!isDigit(text[at])) return false;
        const unsigned digit = static_cast<unsigned>(text[at] - '0');
        // Tested before multiplying, so the value cannot wrap. The bound is 2^63, one above the
        // largest row: 922337203685477580 may be followed by 8 but not by 9.
        if (value > (limit + 1 - digit) / 10) return false;  // beyond the signed 64-bit range
        value = value * 10 + digit;
    }
    // Refuses the 2^63 that the loop lets through, along with zero and negative numbers; "+5" and
    // "007" pass as 5 and 7.
    if (negative || value == 0 || value > limit) return false;
    row = static_cast<std::int64_t>(value);
    return true;
}

}  // namespace

Result<int> columnLettersToNumber(std::string_view letters) {
    // Past this check the helper cannot return 0, which leaves only the upper limit to test.
    if (letters.empty() || !std::all_of(letters.begin(), letters.end(), isAsciiLetter))
        return invalidColumnNameError(letters);
    const int value = columnValueSkippingDollars(letters);
    if (value > maxColumnNumber) return columnRangeError();
    return value;
}

Result<std::string> columnNumberToLetters(std::int64_t column) {
    if (column < 1 || column > maxColumnNumber) return columnRangeError();
    char letters[4];
    char* start = std::end(letters);
    // Letters count from 1 to 26 with no zero, hence the column - 1. 28 gives 27 % 26 = 1, B, then
    // 27 / 26 = 1, A: "AB", filled from the end. The limit needs three letters, so the buffer
    // suffices.
    for (; column > 0; column = (column - 1) / 26) *--start = static_cast<char>('A' + (column - 1) % 26);
    return std::string(start, std::end(letters));
}

Result<CellCoordinates> parseCellRef(std::string_view ref) {
    if (ref.empty() || !(isAsciiLetter(ref.front()) || ref.front() == '$')) return cellNameError(ref);
    // The check on the first character guarantees that the scan stops, with split at 1 or more.
    // "$B$3" splits into "$B$" and "3".
    std::size_t split = ref.size();
    while (!isAsciiLetter(ref[split - 1]) && ref[split - 1] != '$') --split;
    const std::string_view columnPart = ref.substr(0, split);
    std::int64_t row = 0;
    if (!parsePositiveRow(ref.substr(split), row)) return cellNameError(ref);
    // The row is judged before the column, so XFE1048577, beyond both limits, reports the row.
    if (row > maxRowNumber) return rowLimitError();

    const int column = columnValueSkippingDollars(columnPart);
    // Without its dollar signs the text fails in columnLettersToNumber for the same reason, which
    // supplies the error: "A1B2" names the column "A1B", and "$5" an empty one.
    if (column < 1 || column > maxColumnNumber) {
        std::string letters;
        std::copy_if(columnPart.begin(), columnPart.end(), std::back_inserter(letters),
                     [](char c) { return c != '$'; });
        return std::move(columnLettersToNumber(letters)).takeError();
    }
    return CellCoordinates{column, static_cast<int>(row)};
}

Result<std::string> formatCellRef(std::int64_t column, std::int64_t row) {
    // Only the lower bounds are tested here; a column that is too large fails in
    // columnNumberToLetters, after the row limit.
    if (column < 1 || row < 1)
        return makeError("invalid cell reference [" + std::to_string(column) + ", " + std::to_string(row) + "]");
    if (row > maxRowNumber) return rowLimitError();
    Result<std::string> letters = columnNumberToLetters(column);
    RETURN_IF_ERROR(letters);
    return std::move(letters.value()) + std::to_string(row);
}

// Without a colon find gives npos, which substr cuts down to the whole text.
std::string_view rangeStartCell(std::string_view range) { return range.substr(0, range.find(':')); }

std::string_view rangeEndCell(std::string_view range) {
    const std::size_t first = range.find(':');
    if (first == std::string_view::npos) return range;
    // Empty for a range that ends in its only colon: "A1:" gives "", not A1.
    const std::string_view rest = range.substr(first + 1);
    if (rest.find(':') != std::string_view::npos) return range.substr(0, first);
    return rest;
}

}  // namespace tabulon
