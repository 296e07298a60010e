/*
 * Reads cell ranges in A1 notation, with or without a sheet name, and writes them back.
 * parseA1Range has splitRangeText take the sheet name off, then parseA1Cells reads the rest, using
 * parseEnd for each side of the colon. A column or row of 0 means that it was not given, and in
 * the last corner of a parsed range it leaves that side open. In the other direction formatA1Range
 * relies on referenceSheetName, which calls parseA1Cells to find names that would be read as
 * cells.
 */
#include "workbook/a1_range.hpp"

#include <algorithm>
#include <charconv>

#include "text/quote.hpp"

namespace tabulon {
namespace {

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// One end of a range: a column, a row, or both; each may carry a dollar sign.
struct End {
    int column = 0;  // 0 when not given
    int row = 0;
};

// Takes letters, then digits, and refuses an end that has neither. "$B$12" gives column 2 and row
// 12; "B" alone gives column 2 and row 0.
std::optional<End> parseEnd(std::string_view text) {
    std::size_t i = 0;
    if (i < text.size() && text[i] == '$') ++i;
    const std::size_t lettersFrom = i;
    while (i < text.size() && isLetter(text[i])) ++i;
    const std::string_view letters = text.substr(lettersFrom, i - lettersFrom);
    if (!letters.empty() && i < text.size() && text[i] == '$') ++i;
    const std::string_view digits = text.substr(i);
    if (letters.empty() && digits.empty()) return std::nullopt;
    End end;
    if (!letters.empty()) {
        Result<int> column = columnLettersToNumber(letters);
        if (!column) return std::nullopt;
        end.column = *column;
    }
    if (!digits.empty()) {
        // Seven digits fit an int, so from_chars cannot overflow; refusing a leading zero also
        // keeps row 0 free to mean not given.
        if (!std::all_of(digits.begin(), digits.end(), isDigit) || digits.front() == '0' || digits.size() > 7)
            return std::nullopt;
        std::from_chars(digits.data(), digits.data() + digits.size(), end.row);
        if (end.row > maxRowNumber) return std::nullopt;
    }
    return end;
}

Error rangeError(std::string_view text) { return makeError("invalid range " + text::quoteText(text)); }

}  // namespace

std::optional<A1Range> parseA1Cells(std::string_view text) {
    const std::size_t colon = text.find(':');
    std::optional<End> from = parseEnd(text.substr(0, colon));
    if (!from) return std::nullopt;
    A1Range range;
    if (colon == std::string_view::npos) {
        if (from->column == 0 || from->row == 0) return std::nullopt;  // "A" or "3" alone is no cell
        range.first = range.last = {from->column, from->row};
        return range;
    }
    std::optional<End> to = parseEnd(text.substr(colon + 1));
    if (!to) return std::nullopt;
    // A whole-row range names rows at both ends, a whole-column range columns at both ends.
    if ((from->column == 0) != (to->column == 0) || (from->row == 0 && to->row != 0)) return std::nullopt;
    // A missing start becomes 1 while a missing end stays 0: "A:C" runs from column 1, row 1 to
    // column 3, row 0, and "2:5" from column 1, row 2 to column 0, row 5.
    range.first = {from->column ? from->column : 1, from->row ? from->row : 1};
    range.last = {to->column, to->row};
    // Columns and rows are put in order separately, so "C1:A5" becomes A1 to C5; an open end of 0
    // is kept out of the swap, or it would turn into the start.
    if (range.last.column && range.last.column < range.first.column) std::swap(range.first.column, range.last.column);
    if (range.last.row && range.last.row < range.first.row) std::swap(range.first.row, range.last.row);
    return range;
}

Result<RangeText> splitRangeText(std::string_view text) {
    if (text.empty()) return makeError("range is empty");
    if (text.front() != '\'') {
        const std::size_t bang = text.rfind('!');
        if (bang == std::string_view::npos) return RangeText{std::nullopt, text};
        if (bang == 0 || bang + 1 == text.size()) return rangeError(text);
        return RangeText{std::string(text.substr(0, bang)), text.substr(bang + 1)};
    }
    std::string name;
    std::size_t i = 1;
    // A doubled apostrophe stands for one and a single one closes the name: "'It''s'!A1" gives the
    // name It's and leaves "!A1".
    for (;; ++i) {
        if (i >= text.size()) return rangeError(text);
        if (text[i] != '\'') {
            name.push_back(text[i]);
        } else if (i + 1 < text.size() && text[i + 1] == '\'') {
            name.push_back('\'');
            ++i;
        } else {
            break;
        }
    }
    const std::string_view rest = text.substr(i + 1);
    // After the closing quote comes either nothing or "!" with at least one character; a name
    // alone comes back with empty cells, which parseA1Range then refuses.
    if (name.empty() || (!rest.empty() && (rest.front() != '!' || rest.size() == 1))) return rangeError(text);
    return RangeText{std::move(name), rest.empty() ? rest : rest.substr(1)};
}

Result<A1Range> parseA1Range(std::string_view text) {
    Result<RangeText> parts = splitRangeText(text);
    RETURN_IF_ERROR(parts);
    std::optional<A1Range> range = parseA1Cells(parts->cells);
    if (!range) return rangeError(text);
    range->sheet = std::move(parts->sheet);
    return *range;
}

std::string referenceSheetName(std::string_view name) {
    bool plain = !name.empty() && !isDigit(name.front()) && !parseA1Cells(name) &&
                 std::all_of(name.begin(), name.end(), [](char c) {
                     return isLetter(c) || isDigit(c) || c == '_' || c == '.' || static_cast<unsigned char>(c) >= 0x80;
                 });
    // A name that reads as a column ("AB") would be taken for one.
    if (plain && std::all_of(name.begin(), name.end(), isLetter) && columnLettersToNumber(name)) plain = false;
    if (plain) return std::string(name);
    std::string quoted = "'";
    for (const char c : name) {
        // Doubled because splitRangeText reads two apostrophes as one and a single one as the end
        // of the name.
        if (c == '\'') quoted.push_back('\'');
        quoted.push_back(c);
    }
    quoted.push_back('\'');
    return quoted;
}

std::string formatA1Range(std::string_view sheet, CellCoordinates first, CellCoordinates last) {
    // The results are unwrapped without a check, so both corners must be ones that formatCellRef
    // accepts.
    std::string text = referenceSheetName(sheet) + "!" + formatCellRef(first.column, first.row).value();
    if (!(first == last)) text += ":" + formatCellRef(last.column, last.row).value();
    return text;
}

}  // namespace tabulon
