#pragma once
// Quoting of texts inside error messages: double quotes, backslash escapes for what would not
// show, so that a message never carries raw control bytes or broken UTF-8.
#include <string>
#include <string_view>

namespace tabulon {

// The text in double quotes. A quote or backslash gets a backslash in front; \a \b \f \n \r \t \v
// stand for those controls; other controls below U+0020 and U+007F become \xhh; other characters
// that do not print become \uhhhh or \Uhhhhhhhh; a byte that is not valid UTF-8 becomes \xhh.
std::string quoteText(std::string_view text);

// True for U+0020 and for code points in the letter, mark, number, punctuation and symbol classes.
bool isPrintableCodePoint(char32_t codePoint);

}  // namespace tabulon
