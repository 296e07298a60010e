#pragma once
// Quoting of one character for error texts: 'x', '\n', '\x00', '\u00a0'.
#include <string>
#include <string_view>

namespace tabulon::json {

// Quotes the character that starts text (a byte that starts no valid UTF-8
// sequence stands alone as \xhh). text must not be empty.
std::string quoteCharacter(std::string_view text);

}  // namespace tabulon::json
