/*
 * Turns arbitrary bytes into one double-quoted text by walking the input one UTF-8 sequence at a
 * time. Quotes and backslashes get a backslash, code points listed as printable are copied as they
 * came, and the others become escapes.
 */
#include "http/quote_text.hpp"

#include "http/printable_ranges.hpp"
#include "json/utf8.hpp"

#include <algorithm>

namespace tabulon::http {
namespace {

constexpr char hexDigits[] = "0123456789abcdef";

bool isPrintable(char32_t c) {
    const auto ranges = printableRanges();
    // Finds the first range that starts after c; as the ranges are sorted and disjoint, only the
    // one before it can hold c. With none before it, c lies below them all.
    auto it = std::upper_bound(ranges.begin(), ranges.end(), c,
                               [](char32_t v, const CodePointRange& r) { return v < r.first; });
    return it != ranges.begin() && c <= std::prev(it)->last;
}

void appendHex(std::string& out, char32_t v, int digits) {
    // Goes from the highest digit down: for 0x1b and two digits the shifts are 4 and 0, which
    // gives 1b.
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

}  // namespace

std::string quoteText(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t left = text.size();
    while (left > 0) {
        const std::size_t length = json::validSequenceLength(p, left);
        // A byte that starts no valid sequence is shown by its value, and the walk resumes at the
        // very next byte, so valid text after it is still read as such.
        if (length == 0) {
            out += "\\x";
            appendHex(out, *p, 2);
            ++p, --left;
            continue;
        }
        const char32_t c = json::decodeSequence(p, length);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (isPrintable(c)) {
            out.append(reinterpret_cast<const char*>(p), length);
        } else {
            appendEscaped(out, c);
        }
        p += length, left -= length;
    }
    out += '"';
    return out;
}

}  // namespace tabulon::http
