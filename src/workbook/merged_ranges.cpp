#include "workbook/merged_ranges.hpp"

#include <algorithm>
#include <numeric>
#include <optional>

#include "workbook/cell_ref.hpp"

namespace tabulon {
namespace {

struct Rect {
    int top, left, bottom, right;
};

bool overlap(const Rect& a, const Rect& b) {
    return a.top <= b.bottom && b.top <= a.bottom && a.left <= b.right && b.left <= a.right;
}

Rect cover(const Rect& a, const Rect& b) {
    return {std::min(a.top, b.top), std::min(a.left, b.left), std::max(a.bottom, b.bottom),
            std::max(a.right, b.right)};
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
    const bool reversed = rect.top != start->row || rect.left != start->column;
    return Entry{rect, source, reversed};
}

struct DisjointSets {
    std::vector<std::size_t> parent;
    explicit DisjointSets(std::size_t size) : parent(size) { std::iota(parent.begin(), parent.end(), 0); }
    std::size_t find(std::size_t i) {
        while (parent[i] != i) i = parent[i] = parent[parent[i]];
        return i;
    }
    // The smaller index stays the root, so a group is known by its earliest member.
    bool unite(std::size_t a, std::size_t b) {
        a = find(a);
        b = find(b);
        if (a == b) return false;
        if (b < a) std::swap(a, b);
        parent[b] = a;
        return true;
    }
};

// Groups the entries that overlap, directly or through others. A sweep over the top rows
// keeps the pairwise checks to ranges whose rows can still meet.
bool groupOverlapping(const std::vector<Entry>& entries, DisjointSets& groups) {
    std::vector<std::size_t> byTop(entries.size());
    std::iota(byTop.begin(), byTop.end(), 0);
    std::stable_sort(byTop.begin(), byTop.end(),
                     [&](std::size_t a, std::size_t b) { return entries[a].rect.top < entries[b].rect.top; });
    bool any = false;
    std::vector<std::size_t> active;
    for (const std::size_t current : byTop) {
        const Rect& rect = entries[current].rect;
        std::erase_if(active, [&](std::size_t other) { return entries[other].rect.bottom < rect.top; });
        for (const std::size_t other : active)
            if (overlap(entries[other].rect, rect)) any |= groups.unite(other, current);
        active.push_back(current);
    }
    return any;
}

// One pass: every group becomes one entry covering it, at the place of its earliest member.
std::vector<Entry> combineGroups(const std::vector<Entry>& entries, DisjointSets& groups) {
    std::vector<Entry> combined;
    std::vector<std::size_t> slot(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::size_t root = groups.find(i);
        if (root == i) {
            slot[i] = combined.size();
            combined.push_back(entries[i]);
        } else {
            Entry& target = combined[slot[root]];
            target.rect = cover(target.rect, entries[i].rect);
            target.rewritten = true;
        }
    }
    return combined;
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

    // A covering range can reach ranges that none of its parts touched, hence the repetition.
    for (;;) {
        DisjointSets groups(entries.size());
        if (!groupOverlapping(entries, groups)) break;
        entries = combineGroups(entries, groups);
    }

    std::vector<std::string> result;
    result.reserve(entries.size());
    for (const Entry& entry : entries)
        result.push_back(entry.rewritten ? referenceText(entry.rect) : rangeRefs[entry.source]);
    return result;
}

}  // namespace tabulon
