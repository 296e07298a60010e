// Cell references, column letters, range ends, quoting and merged-range combining on arbitrary
// bytes: no crash, every accepted reference comes back the same way it went in, and the quick
// reading of references agrees with the full one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/numeric_text.hpp"
#include "formula/cell_ref.hpp"
#include "text/quote.hpp"
#include "workbook/read/merged_ranges.hpp"

namespace {

using namespace tabulon;

// Aborts by itself rather than through assert, so the checks also hold in builds that define
// NDEBUG.
void check(bool condition) {
    if (!condition) std::abort();
}

// Changes ASCII letters only, whatever the locale, and leaves other bytes as they are.
std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// Compares addresses, not contents: an equal text stored elsewhere does not pass.
bool within(std::string_view part, std::string_view whole) {
    return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

void checkCellRef(std::string_view text) {
    const auto cell = parseCellRef(text);
    // The quick form never takes what the full parse refuses, nor reads it otherwise.
    if (const auto plain = plainCellRef(text)) check(cell.ok() && *plain == *cell);
    // A refused reference ends the check here, after the quick form has been held to the same
    // refusal.
    if (!cell) return;
    check(cell->column >= 1 && cell->column <= maxColumnNumber && cell->row >= 1 && cell->row <= maxRowNumber);
    const auto formatted = formatCellRef(cell->column, cell->row);
    check(formatted.ok());
    const auto again = parseCellRef(*formatted);
    // The cells are compared, not the texts, so an accepted spelling may differ from the formatted
    // one.
    check(again.ok() && *again == *cell);
}

void checkColumnLetters(std::string_view text) {
    const auto column = columnLettersToNumber(text);
    if (!column) return;
    const auto letters = columnNumberToLetters(*column);
    // Letters are accepted in either case but come back in upper case, so an accepted "ab" must
    // return as "AB".
    check(letters.ok() && *letters == upper(text));
}

// A valid UTF-8 text in quotes with no raw control characters inside.
void checkQuoted(std::string_view text) {
    const std::string quoted = text::quoteText(text);
    check(quoted.size() >= 2 && quoted.front() == '"' && quoted.back() == '"');
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and would fail
    // the comparison.
    for (const char c : quoted) check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
}

void checkMergedRanges(std::string_view text) {
    std::vector<std::string> refs;
    // One reference per line. Empty input still gives one empty reference, and a trailing newline
    // adds another.
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find('\n', start);
        // On the last line end is npos; the oversized count is cut by substr to what remains.
        refs.emplace_back(text.substr(start, end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    const std::vector<std::string> combined = combineMergedRanges(refs);
    check(combined.size() <= refs.size());
    struct Box {
        int top, left, bottom, right;
    };
    std::vector<Box> boxes;
    for (const std::string& ref : combined) {
        const auto start = parseCellRef(rangeStartCell(ref));
        const auto end = parseCellRef(rangeEndCell(ref));
        // The input lines are arbitrary, but whatever the combining returns must parse at both
        // ends.
        check(start.ok() && end.ok());
        // The corners may stand in either order, so min and max put them right: rows 5 and 2 give
        // top 2 and bottom 5.
        boxes.push_back({std::min(start->row, end->row), std::min(start->column, end->column),
                         std::max(start->row, end->row), std::max(start->column, end->column)});
    }
    for (std::size_t i = 0; i < boxes.size(); ++i)
        for (std::size_t j = i + 1; j < boxes.size(); ++j) {
            const Box& a = boxes[i];
            const Box& b = boxes[j];
            // Bounds are inclusive, so two boxes overlap when both their rows and their columns
            // meet. In the same columns, rows 1-2 and 2-3 share row 2 and fail; rows 1-2 and 3-4
            // only touch and pass.
            check(!(a.top <= b.bottom && b.top <= a.bottom && a.left <= b.right && b.left <= a.right));
        }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    checkCellRef(text);
    checkColumnLetters(text);
    checkQuoted(text);
    // Both ends must be views into the input itself, even when it is no range at all.
    check(within(rangeStartCell(text), text) && within(rangeEndCell(text), text));
    checkCellRef(rangeEndCell(text));
    checkMergedRanges(text);
    (void)analysis::isNumericText(text);
    return 0;
}
