#include "workbook/write/cell_text.hpp"

#include "text/utf8.hpp"
#include "text/xml_text.hpp"
#include "xml/string_escapes.hpp"

namespace tabulon {
namespace {

// The character at the start of `text`, with its length in bytes (a byte that starts no UTF-8
// sequence is one U+FFFD).
struct Character {
    char32_t c;
    std::size_t length;
    bool valid;
};

Character characterAt(std::string_view text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t length = text::validSequenceLength(bytes, text.size());
    if (length == 0) return {text::replacementCharacter, 1, false};
    return {text::decodeSequence(bytes, length), length, true};
}

// Whether the underscore starting `text` needs escaping: a reader would take it for the start of
// an escape, as "_x" and four hex digits followed by an underscore, or by a character that is
// itself stored as an escape.
bool underscoreNeedsEscape(std::string_view text) {
    if (!xml::startsLikeEscape(text)) return false;
    std::string_view after = text.substr(6);  // past "_xHHHH"
    return !after.empty() && (after[0] == '_' || !text::xmlCanCarry(characterAt(after).c));
}

}  // namespace

std::size_t cellTextUnits(std::string_view text) {
    std::size_t units = 0;
    for (std::size_t at = 0; at < text.size();) {
        const Character next = characterAt(text.substr(at));
        units += next.c >= 0x10000 ? 2 : 1;
        at += next.length;
    }
    return units;
}

std::string_view fitCellText(std::string_view text, std::string& scratch) {
    // Where the cut falls, and whether anything before it changes; plain text needs no copy.
    std::size_t end = 0, units = 0;
    bool changed = false;
    while (end < text.size()) {
        Character next = characterAt(text.substr(end));
        std::size_t width = next.c >= 0x10000 ? 2 : 1;
        if (units + width > maxCellTextUnits) break;
        changed = changed || !next.valid || !text::xmlCanCarry(next.c) ||
                  (next.c == '_' && underscoreNeedsEscape(text.substr(end)));
        end += next.length;
        units += width;
    }
    text = text.substr(0, end);
    if (!changed) return text;

    scratch.clear();
    scratch.reserve(text.size() + 16);
    for (std::size_t i = 0; i < text.size();) {
        Character next = characterAt(text.substr(i));
        if (next.c == '_' && underscoreNeedsEscape(text.substr(i)))
            xml::appendEscape(scratch, u'_');
        else if (!text::xmlCanCarry(next.c))
            xml::appendEscape(scratch, static_cast<char16_t>(next.c));
        else if (!next.valid)
            text::appendUtf8(scratch, next.c);
        else
            scratch.append(text.substr(i, next.length));
        i += next.length;
    }
    return scratch;
}

}  // namespace tabulon
