/*
 * Builds a double-quoted, printable form of a text. quoteText walks the bytes and asks decodeUtf8
 * for the next code point and its length, then copies the sequence, puts a backslash before it or
 * writes an escape. The length is at least 1 even for a bad byte, so the walk ends on any input,
 * and an empty text gives just the two quotes.
 */
#include "workbook/quote_text.hpp"

#include <cstdint>

namespace tabulon {
namespace {

// Lies above U+10FFFF, so no decoded character can equal it.
constexpr char32_t invalidSequence = 0xFFFFFFFF;

struct Decoded {
    char32_t codePoint;
    std::size_t length;
};

// Decodes one UTF-8 sequence; an invalid one (overlong, surrogate, beyond U+10FFFF, cut short)
// yields invalidSequence with length 1 so that each bad byte is escaped on its own.
Decoded decodeUtf8(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(at);
    if (lead < 0x80) return {lead, 1};
    std::size_t length;
    char32_t codePoint;
    // Bounds of the second byte, narrowed below for four leads: E0 9F BF would be an overlong
    // U+07FF, ED A0 80 the surrogate U+D800, and F4 90 80 80 would be U+110000.
    std::uint8_t low = 0x80, high = 0xBF;
    // C0 and C1 are left out because they could start nothing but overlong forms of ASCII.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        codePoint = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        codePoint = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return {invalidSequence, 1};
    }
    if (at + length > text.size()) return {invalidSequence, 1};
    for (std::size_t i = 1; i < length; ++i) {
        const std::uint8_t next = byte(at + i);
        const std::uint8_t min = i == 1 ? low : 0x80;
        const std::uint8_t max = i == 1 ? high : 0xBF;
        if (next < min || next > max) return {invalidSequence, 1};
        codePoint = (codePoint << 6) | (next & 0x3F);
    }
    return {codePoint, length};
}

void appendHex(std::string& out, char prefix, std::uint32_t value, int digits) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '\\';
    out += prefix;
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += hex[(value >> shift) & 0xF];
}

void appendEscaped(std::string& out, char32_t codePoint) {
    switch (codePoint) {
    case '\a': out += "\\a"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\v': out += "\\v"; return;
    default: break;
    }
    if (codePoint < 0x20 || codePoint == 0x7F)
        appendHex(out, 'x', codePoint, 2);
    else if (codePoint < 0x10000)
        appendHex(out, 'u', codePoint, 4);
    else
        appendHex(out, 'U', codePoint, 8);
}

}  // namespace

std::string quoteText(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (std::size_t at = 0; at < text.size();) {
        const Decoded decoded = decodeUtf8(text, at);
        if (decoded.codePoint == invalidSequence) {
            // One byte is escaped and the walk goes on at the next: E2 82 followed by A gives
            // \xe2\x82A.
            appendHex(out, 'x', static_cast<std::uint8_t>(text[at]), 2);
        } else if (decoded.codePoint == '"' || decoded.codePoint == '\\') {
            out += '\\';
            out += static_cast<char>(decoded.codePoint);
        } else if (isPrintableCodePoint(decoded.codePoint)) {
            out.append(text.substr(at, decoded.length));
        } else {
            appendEscaped(out, decoded.codePoint);
        }
        at += decoded.length;
    }
    out += '"';
    return out;
}

}  // namespace tabulon
