#pragma once
// Texts as a cell may store them.
#include <cstddef>
#include <string>
#include <string_view>

namespace tabulon {

inline constexpr std::size_t maxCellTextChars = 32767;  // code points

// The text cut to its first maxCellTextChars code points, with every character XML 1.0 cannot
// carry (control characters but tab, line feed and carriage return; U+FFFE, U+FFFF; bytes that
// are not UTF-8) as U+FFFD. Gives the text itself when nothing changes, else scratch.
std::string_view fitCellText(std::string_view text, std::string& scratch);

}  // namespace tabulon
