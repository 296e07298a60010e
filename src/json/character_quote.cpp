/*
 * Turns the first character of a text into a quoted, escaped form for error messages. The leading
 * UTF-8 sequence is measured first; a byte that starts none goes out as two hex digits, otherwise
 * the decoded code point selects a named escape, the character itself, or a hex escape whose width
 * grows with its value. Whether a non-ASCII character appears as itself is settled by a search in
 * a sorted range table.
 */
#include "json/character_quote.hpp"

#include "json/utf8.hpp"

#include <algorithm>
#include <iterator>

namespace tabulon::json {

namespace {

struct Range {
    char32_t first;
    char32_t last;
};

// Non-ASCII characters that are not shown as themselves: controls, format
// characters, spaces other than U+0020, separators and private use.
constexpr Range hiddenRanges[] = {
    {0x80, 0xA0},        {0xAD, 0xAD},        {0x600, 0x605},      {0x61C, 0x61C},
    {0x6DD, 0x6DD},      {0x70F, 0x70F},      {0x890, 0x891},      {0x8E2, 0x8E2},
    {0x1680, 0x1680},    {0x180E, 0x180E},    {0x2000, 0x200F},    {0x2028, 0x202F},
    {0x205F, 0x2064},    {0x2066, 0x206F},    {0x3000, 0x3000},    {0xE000, 0xF8FF},
    {0xFDD0, 0xFDEF},    {0xFEFF, 0xFEFF},    {0xFFF9, 0xFFFB},    {0x110BD, 0x110BD},
    {0x110CD, 0x110CD},  {0x13430, 0x1343F},  {0x1BCA0, 0x1BCA3},  {0x1D173, 0x1D17A},
    {0xE0001, 0xE0001},  {0xE0020, 0xE007F},  {0xF0000, 0x10FFFF},
};

bool printable(char32_t c) {
    if (c < 0x80) return c >= 0x20 && c < 0x7F;
    if ((c & 0xFFFE) == 0xFFFE) return false;  // the last two code points of every plane
    // Finds the first range whose last is not below c, which works only while the table stays
    // sorted and free of overlaps. For U+2010 that is 0x2028 to 0x202F, which starts later, so the
    // character is shown; for U+2009 it is 0x2000 to 0x200F, so it is hidden.
    const auto* range = std::lower_bound(std::begin(hiddenRanges), std::end(hiddenRanges), c,
                                         [](const Range& r, char32_t v) { return r.last < v; });
    return range == std::end(hiddenRanges) || c < range->first;
}

// Writes the given number of hex digits, highest first and padded with zeros: 0xA0 with 4 digits
// gives 00a0.
void appendHex(std::string& out, char32_t value, int digits) {
    constexpr char hex[] = "0123456789abcdef";
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out.push_back(hex[(value >> shift) & 0xF]);
}

}  // namespace

std::string quoteCharacter(std::string_view text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t length = validSequenceLength(bytes, text.size());
    std::string out = "'";
    if (length == 0) {
        out += "\\x";
        appendHex(out, bytes[0], 2);
        out += '\'';
        return out;
    }
    const char32_t c = decodeSequence(bytes, length);
    switch (c) {
    case '\'': out += "\\'"; break;
    case '\\': out += "\\\\"; break;
    case '\a': out += "\\a"; break;
    case '\b': out += "\\b"; break;
    case '\f': out += "\\f"; break;
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\t': out += "\\t"; break;
    case '\v': out += "\\v"; break;
    default:
        if (printable(c)) {
            out.append(text.data(), length);
        } else if (c < 0x80) {
            out += "\\x";
            appendHex(out, c, 2);
        } else if (c < 0x10000) {
            out += "\\u";
            appendHex(out, c, 4);
        } else {
            out += "\\U";
            appendHex(out, c, 8);
        }
    }
    out += '\'';
    return out;
}

}  // namespace tabulon::json
