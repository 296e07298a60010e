#pragma once
// Quoting for logs and error texts: what would not show is written as a backslash escape, so a
// line never carries raw control bytes or broken UTF-8.
#include <string>
#include <string_view>

namespace tabulon::text {

// The text in double quotes. A quote or backslash gets a backslash in front; \a \b \f \n \r \t \v
// stand for those controls; other controls below U+0020 and U+007F become \xhh; other characters
// that do not print become \uhhhh or \Uhhhhhhhh; a byte that is not valid UTF-8 becomes \xhh.
std::string quoteText(std::string_view text);

// The character that starts `text` (not empty) in single quotes, escaped the same way.
std::string quoteCharacter(std::string_view text);

}  // namespace tabulon::text
