#pragma once
// Case-insensitive comparison of sheet and table column names by Unicode simple case folding.
#include <cstddef>
#include <string>
#include <string_view>

namespace tabulon {

char32_t foldCodePoint(char32_t c);
bool equalFoldCase(std::string_view a, std::string_view b);
// The text with every code point folded: texts equal without regard to case give equal keys.
std::string foldCase(std::string_view text);

// Code points in a UTF-8 text; a byte that starts no valid sequence counts as one.
std::size_t countCodePoints(std::string_view text);

}  // namespace tabulon
