#pragma once
// Unicode's simple case folding as a table, generated from the character database.
#include <cstdint>
#include <span>

namespace tabulon::text {

// Code points first, first + stride, ... up to last each fold to themselves plus offset.
struct FoldRun {
    char32_t first;
    char32_t last;
    std::int32_t offset;
    std::uint8_t stride;
};

// Sorted, disjoint runs; a code point in none folds to itself.
std::span<const FoldRun> foldRuns();

}  // namespace tabulon::text
