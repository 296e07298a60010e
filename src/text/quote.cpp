/*
 * Turns text into a quoted form for logs and errors. quoteText walks all the bytes and
 * quoteCharacter takes just the first character, and both leave the choice between copying and
 * escaping to appendQuoted. That choice runs from broken bytes, through the quote mark and
 * backslash, to the printable table, and whatever is left goes to appendEscaped.
 */
#include "text/quote.hpp"

#include "text/printable.hpp"
#include "text/utf8.hpp"

#include <algorithm>

namespace tabulon::text {
namespace {

bool isPrintableCodePoint(char32_t c) {
    const auto ranges = printableRanges();
    auto it = std::upper_bound(ranges.begin(), ranges.end(), c,
                               [](char32_t v, const CodePointRange& r) { return v < r.first; });
    return it != ranges.begin() && c <= std::prev(it)->last;
}

constexpr char hexDigits[] = "0123456789abcdef";

// Writes the highest digit first: for 0x1B and two digits the shifts are 4 and 0, giving "1b".
void appendHex(std::string& out, char32_t v, int digits) {
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += hexDigits[(v >> shift) & 0xF];
}

void appendEscaped(std::string& out, char32_t c) {
    switch (c) {
    case '\a': out += "\\a"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\v': out += "\\v"; return;
    }
    if (c < 0x20 || c == 0x7F) {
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

// Appends the character at p (or its one invalid byte) as it shows between `quote` marks;
// returns the number of bytes it took.
std::size_t appendQuoted(std::string& out, const unsigned char* p, std::size_t left, char quote) {
    const std::size_t length = validSequenceLength(p, left);
    if (length == 0) {
        out += "\\x";
        appendHex(out, *p, 2);
        return 1;
    }
    const char32_t c = decodeSequence(p, length);
    // Only the mark in use is escaped, so an apostrophe passes through quoteText without a
    // backslash.
    if (c == static_cast<char32_t>(quote) || c == '\\') {
        out += '\\';
        out += static_cast<char>(c);
    } else if (isPrintableCodePoint(c)) {
        out.append(reinterpret_cast<const char*>(p), length);
    } else {
        appendEscaped(out, c);
    }
    return length;
}

}  // namespace

std::string quoteText(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t left = text.size(); left > 0;) {
        // Between 1 and left bytes are taken, so the loop stops exactly at the end of the text.
        const std::size_t taken = appendQuoted(out, p, left, '"');
        p += taken, left -= taken;
    }
    out += '"';
    return out;
}

std::string quoteCharacter(std::string_view text) {
    std::string out = "'";
    appendQuoted(out, reinterpret_cast<const unsigned char*>(text.data()), text.size(), '\'');
    out += '\'';
    return out;
}

}  // namespace tabulon::text
