#pragma once
// The workbook format's escape for characters in string values that XML cannot carry: _xHHHH_,
// one UTF-16 unit in four hex digits. A literal text of that form is kept by escaping its
// underscore (_x005F_).
#include <string>
#include <string_view>

namespace tabulon::xml {

// Whether `text` starts with what a reader would take for the start of an escape: "_x" and four
// hex digits in either case.
bool startsLikeEscape(std::string_view text);

void appendEscape(std::string& out, char16_t unit);

// Decodes the escapes in place. A pair of escaped surrogate halves becomes the character it
// forms; a half without its partner becomes U+FFFD.
void decodeStringEscapes(std::string& text);

}  // namespace tabulon::xml
