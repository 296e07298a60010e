#pragma once
// Code points that quoted log text shows unescaped.
#include <span>

namespace tabulon::http {

struct CodePointRange {
    char32_t first;
    char32_t last;
};

// Sorted, disjoint, closed ranges.
std::span<const CodePointRange> printableRanges();

}  // namespace tabulon::http
