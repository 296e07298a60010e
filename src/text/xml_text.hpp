#pragma once
// Text as XML carries it: which characters it can hold, and escaping for content and attributes.
#include <string>
#include <string_view>

namespace tabulon::text {

// The characters of XML 1.0: tab, line feed, carriage return, and U+0020 up, but for the
// surrogates, U+FFFE and U+FFFF.
inline bool xmlCanCarry(char32_t c) {
    if (c < 0x20) return c == '\t' || c == '\n' || c == '\r';
    return (c < 0xD800 || (c > 0xDFFF && c < 0xFFFE)) || (c >= 0x10000 && c <= 0x10FFFF);
}

enum class XmlEscape { content, attribute };

// Appends text with &, < and > as entities, and carriage returns as character references so that
// a reader does not fold them into line feeds; in attributes also quotes, tabs and line feeds,
// which a reader would otherwise take for the value's end or normalise to spaces. Bytes that are
// not UTF-8 and characters XML cannot carry become U+FFFD.
void appendXmlEscaped(std::string& out, std::string_view text, XmlEscape mode);

}  // namespace tabulon::text
