/*
 * Turns merged-range references into rectangles, joins those that share a cell and writes the rest
 * back as text. Each entry carries the index of its stored reference through the sweeps, which
 * gives the final order and the text of ranges left untouched. Separate from that, one function
 * collects the references from the XML and another picks out their start rows.
 */
#include "workbook/read/merged_ranges.hpp"

#include <algorithm>
#include <optional>

#include "formula/cell_ref.hpp"

namespace tabulon {
namespace {

// Both ends are inclusive, with top <= bottom and left <= right: readEntry puts the corners in
// order and cover keeps them so.
struct Rect {
    int top, left, bottom, right;
};

bool overlap(const Rect& a, const Rect& b) {
    return a.top <= b.bottom && b.top <= a.bottom && a.left <= b.right && b.left <= a.right;
}

// The result can hold cells that neither range had: A1:B2 and B2:C3 give A1:C3, which takes in C1
// and may so meet further ranges.
Rect cover(const Rect& a, const Rect& b) {
    return {std::min(a.top, b.top), std::min(a.left, b.left), std::max(a.bottom, b.bottom), std::max(a.right, b.right)};
}

struct Entry {
    Rect rect;
    std::size_t source;  // index of the stored reference it came from (the earliest one)
    bool rewritten;      // text must be made from rect rather than taken from the source
};

std::optional<Entry> readEntry(const std::string& ref, std::size_t source) {
    const std::size_t colon = ref.find(':');
    if (colon != std::string::npos && ref.find(':', colon + 1) != std::string::npos) return std::nullopt;
    const auto start = parseCellRef(rangeStartCell(ref));
    const auto end = parseCellRef(rangeEndCell(ref));
    if (!start || !end) return std::nullopt;
    const Rect rect{std::min(start->row, end->row), std::min(start->column, end->column),
                    std::max(start->row, end->row), std::max(start->column, end->column)};
    // B1:A2 starts in column 2 while left is 1, so its text is made anew as A1:B2.
    const bool reversed = rect.top != start->row || rect.left != start->column;
    return Entry{rect, source, reversed};
}

// One sweep down the sheet by top row. Each range absorbs every earlier range still open on
// its top row that it overlaps, so the open ranges never overlap one another; a covering
// range that reaches upwards can still meet a closed one, which the next sweep catches.
bool combineOnce(std::vector<Entry>& entries) {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.rect.top < b.rect.top; });
    // With A1:A2, B1:B5 and A4:B4, the first is closed at row 4; A4:B4 then absorbs B1:B5 and
    // becomes A1:B5, which meets the closed range. The next sweep joins those two.
    std::vector<Entry> done;
    std::vector<Entry> open;
    bool changed = false;
    for (Entry current : entries) {
        for (auto it = open.begin(); it != open.end();) {
            if (it->rect.bottom < current.rect.top) {
                done.push_back(*it);
                it = open.erase(it);
            } else {
                ++it;
            }
        }
        // A range grown by a join may reach open ranges already passed over, so the search starts
        // again from the front; erase has invalidated the iterator anyway.
        for (bool absorbed = true; absorbed;) {
            absorbed = false;
            for (auto it = open.begin(); it != open.end(); ++it) {
                if (!overlap(it->rect, current.rect)) continue;
                current = Entry{cover(it->rect, current.rect), std::min(it->source, current.source), true};
                open.erase(it);
                absorbed = changed = true;
                break;
            }
        }
        open.push_back(current);
    }
    done.insert(done.end(), open.begin(), open.end());
    // Sources stay distinct, since a joined range keeps the smallest of those it took in.
    std::sort(done.begin(), done.end(), [](const Entry& a, const Entry& b) { return a.source < b.source; });
    entries = std::move(done);
    return changed;
}

std::string referenceText(const Rect& rect) {
    return formatCellRef(rect.left, rect.top).value() + ":" + formatCellRef(rect.right, rect.bottom).value();
}

}  // namespace

std::vector<std::string> combineMergedRanges(std::span<const std::string> rangeRefs) {
    std::vector<Entry> entries;
    entries.reserve(rangeRefs.size());
    for (std::size_t i = 0; i < rangeRefs.size(); ++i)
        if (auto entry = readEntry(rangeRefs[i], i)) entries.push_back(*entry);

    // This ends because a sweep that reports a change leaves at least one entry fewer.
    for (bool changed = true; changed;) changed = combineOnce(entries);

    std::vector<std::string> result;
    result.reserve(entries.size());
    for (const Entry& entry : entries)
        result.push_back(entry.rewritten ? referenceText(entry.rect) : rangeRefs[entry.source]);
    return result;
}

std::vector<int> mergedRangeStartRows(std::span<const std::string> rangeRefs) {
    std::vector<int> rows;
    rows.reserve(rangeRefs.size());
    // Unreadable starts add nothing, so positions in the result need not match those in rangeRefs.
    for (const std::string& ref : rangeRefs)
        if (const auto start = parseCellRef(rangeStartCell(ref))) rows.push_back(start->row);
    return rows;
}

bool readMergeCells(xml::PullTokenizer& tokenizer, std::vector<std::string>& refs) {
    const std::size_t depth = tokenizer.depth();
    for (;;) {
        xml::PullTokenizer::Token token = tokenizer.next();
        if (token == xml::PullTokenizer::Token::Error) return false;
        if (token == xml::PullTokenizer::Token::EndElement && tokenizer.depth() < depth) return true;
        if (token != xml::PullTokenizer::Token::StartElement) continue;
        if (xml::sameName(tokenizer.localName(), "mergeCell"))
            if (auto ref = tokenizer.attribute("ref")) refs.emplace_back(*ref);
        // Skipping the child with its content means the end element that drops below depth is that
        // of the list itself.
        if (!tokenizer.skipElement()) return false;
    }
}

}  // namespace tabulon
