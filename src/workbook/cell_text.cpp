/*
 * Fits a text to what a cell can store, in up to two passes over its code points. The first only
 * checks, and a text without bad characters comes back as a view of the input. The second takes
 * over at the first bad character and builds the rest in scratch.
 */
#include "workbook/cell_text.hpp"

#include "text/utf8.hpp"

namespace tabulon {
namespace {

bool xmlCanCarry(char32_t c) {
    if (c < 0x20) return c == '\t' || c == '\n' || c == '\r';
    return c != 0xFFFE && c != 0xFFFF;
}

}  // namespace

std::string_view fitCellText(std::string_view text, std::string& scratch) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t i = 0;
    std::size_t chars = 0;
    bool changed = false;
    // Plain ASCII is the common case and needs neither a copy nor decoding.
    while (i < text.size() && chars < maxCellTextChars) {
        std::size_t length = text::validSequenceLength(bytes + i, text.size() - i);
        // The length is tested first because only a valid sequence can be decoded.
        if (length == 0 || !xmlCanCarry(text::decodeSequence(bytes + i, length))) {
            changed = true;
            break;
        }
        i += length;
        ++chars;
    }
    if (!changed) return text.substr(0, i);

    // All before i has passed the check, so it is copied whole, and i and chars simply carry on.
    scratch.assign(text.data(), i);
    while (i < text.size() && chars < maxCellTextChars) {
        std::size_t length = text::validSequenceLength(bytes + i, text.size() - i);
        if (length == 0) {
            text::appendUtf8(scratch, text::replacementCharacter);
            // Invalid bytes are replaced one at a time, each counting as a character: FF FE gives
            // two U+FFFD.
            i += 1;
        } else {
            char32_t c = text::decodeSequence(bytes + i, length);
            if (xmlCanCarry(c)) scratch.append(text.data() + i, length);
            else text::appendUtf8(scratch, text::replacementCharacter);
            i += length;
        }
        ++chars;
    }
    return scratch;
}

}  // namespace tabulon
