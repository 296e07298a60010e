#pragma once
// Native digits asked for by the top byte of a locale tag's code ([$-3000401]): the number keeps its
// layout, its ASCII digits are shown in another script.
#include <string>
#include <string_view>

namespace tabulon::numfmt {

// The digit zero of the set that a tag's hexadecimal code (the text after '-') names; 0 for none.
char32_t nativeZeroOf(std::string_view localeCode);

// Each ASCII digit of `out` becomes the digit of the set starting at `zero`. Cold: few formats ask
// for it, and inlined it crowds the rendering of all the others.
[[gnu::cold]] void substituteDigits(std::string& out, char32_t zero);

}  // namespace tabulon::numfmt
