#pragma once
// Texts as a cell may store them.
#include <cstddef>
#include <string>
#include <string_view>

namespace tabulon {

// UTF-16 code units, as the desktop application counts them.
inline constexpr std::size_t maxCellTextUnits = 32767;

// The UTF-16 units of the text (a byte that is not UTF-8 counts as the one unit of its U+FFFD).
std::size_t cellTextUnits(std::string_view text);

// The text as a cell stores it: cut to its first maxCellTextUnits UTF-16 units (never inside a
// surrogate pair), bytes that are not UTF-8 as U+FFFD, characters XML 1.0 cannot carry (control
// characters but tab, line feed and carriage return; U+FFFE, U+FFFF) as _xHHHH_ escapes, and the
// underscore of a literal text that a reader would take for an escape escaped itself. Gives the
// text itself when nothing changes, else scratch.
std::string_view fitCellText(std::string_view text, std::string& scratch);

}  // namespace tabulon
