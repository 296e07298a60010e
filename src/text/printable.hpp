#pragma once
// Which code points show as themselves in quoted texts.
#include <span>

namespace tabulon::text {

struct CodePointRange {
    char32_t first;
    char32_t last;
};

// Sorted, disjoint, closed ranges: letters, marks, numbers, punctuation, symbols and U+0020.
std::span<const CodePointRange> printableRanges();

}  // namespace tabulon::text
