/*
 * Decoding copies the text over itself from the first "_x" on, turning each full escape into
 * UTF-8, and leaves text without "_x" untouched. The read index moves past an escape once it is
 * decoded and output is not scanned again, so _x005F_x0041_ ends as the literal _x0041_. Encoding
 * writes one unit as seven characters with upper-case digits.
 */
#include "xml/string_escapes.hpp"

#include <cstddef>
#include <optional>

#include "text/utf8.hpp"

namespace tabulon::xml {

namespace {

constexpr std::size_t escapeSize = 7;  // _xHHHH_

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    // Setting bit 0x20 folds A-F onto a-f; digits have already returned.
    c = static_cast<char>(c | 0x20);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The unit of the escape at the start of `text`, if one stands there.
std::optional<char16_t> escapedUnitAt(std::string_view text) {
    // The closing underscore is tested here, since startsLikeEscape looks at six characters only.
    // Its check also means hexValue cannot give -1 in the loop below.
    if (text.size() < escapeSize || text[escapeSize - 1] != '_' || !startsLikeEscape(text)) return std::nullopt;
    unsigned unit = 0;
    for (std::size_t i = 2; i < escapeSize - 1; ++i) unit = unit << 4 | static_cast<unsigned>(hexValue(text[i]));
    return static_cast<char16_t>(unit);
}

}  // namespace

bool startsLikeEscape(std::string_view text) {
    if (text.size() < escapeSize - 1 || text[0] != '_' || text[1] != 'x') return false;
    for (std::size_t i = 2; i < escapeSize - 1; ++i)
        if (hexValue(text[i]) < 0) return false;
    return true;
}

void appendEscape(std::string& out, char16_t unit) {
    constexpr char digits[] = "0123456789ABCDEF";
    char escape[escapeSize] = {
        '_', 'x', digits[unit >> 12], digits[(unit >> 8) & 0xF], digits[(unit >> 4) & 0xF], digits[unit & 0xF], '_'};
    out.append(escape, escapeSize);
}

void decodeStringEscapes(std::string& text) {
    std::size_t in = text.find("_x");
    if (in == std::string::npos) return;
    // A decoded escape is shorter than the escape, so the text is written over itself.
    std::size_t out = in;
    // This view stays usable because the string keeps its size, and so its buffer, until the final
    // resize.
    std::string_view rest(text);
    while (in < text.size()) {
        std::optional<char16_t> unit = text[in] == '_' ? escapedUnitAt(rest.substr(in)) : std::nullopt;
        if (!unit) {
            text[out++] = text[in++];
            continue;
        }
        in += escapeSize;
        char32_t c = *unit;
        if (text::isHighSurrogate(c)) {
            std::optional<char16_t> low = escapedUnitAt(rest.substr(in));
            if (low && text::isLowSurrogate(*low)) {
                c = text::combineSurrogates(c, *low);
                in += escapeSize;
            } else {
                // The following escape is not consumed, so _xD83D__x0041_ gives U+FFFD and then A.
                c = text::replacementCharacter;
            }
        } else if (text::isLowSurrogate(c)) {
            c = text::replacementCharacter;
        }
        std::string utf8;  // held in the string itself: four bytes at most
        text::appendUtf8(utf8, c);
        text.replace(out, utf8.size(), utf8);
        out += utf8.size();
    }
    text.resize(out);
}

}  // namespace tabulon::xml
