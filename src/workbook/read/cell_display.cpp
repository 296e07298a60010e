/*
 * Turns the stored text of a cell into the text it shows. displayText picks the path by kind:
 * strings are looked up or taken as they stand, numbers go through numberText, and dates become a
 * serial first and then follow the number path. The result is a view, often into the caller's
 * scratch, so a later call with the same scratch can overwrite it; a caller that needs the text
 * longer has to copy it.
 */
#include "workbook/read/cell_display.hpp"

#include <charconv>
#include <optional>

#include "numfmt/number_format.hpp"
#include "workbook/read/iso_date.hpp"
#include "xml/string_escapes.hpp"

namespace tabulon {

namespace {

// A decimal written exactly as the shortest round-trip form writes it, with at most 15 characters
// besides the point: it is already its own General text, so the common case skips the conversion.
bool isShortCanonicalNumber(std::string_view text) {
    std::size_t i = 0;
    if (i < text.size() && text[i] == '-') ++i;
    std::size_t integerStart = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    std::size_t integerDigits = i - integerStart;
    // Rejects the empty text and padded numbers such as 007, while 0 and 0.5 pass.
    if (integerDigits == 0 || (integerDigits > 1 && text[integerStart] == '0')) return false;
    // Counts the sign and the digits but not the point: -12.5 gives 3 here and 4 after its
    // fraction.
    std::size_t characters = i;
    if (i < text.size()) {
        if (text[i] != '.') return false;
        std::size_t fractionStart = ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
        // A trailing zero is not shortest form, so 12.50 is refused and has to be normalized. An
        // exponent such as 1e5 has already failed at the test for the point.
        if (i != text.size() || i == fractionStart || text[i - 1] == '0') return false;
        characters += i - fractionStart;
    } else if (integerStart == 1 && text[integerStart] == '0') {
        return false;  // "-0"
    }
    return characters <= 15;
}

// Tries the stored text before the General text, because the latter may have been rounded to 15
// digits. The General text serves when the stored one does not parse to its end or is out of a
// double's range; if that fails too, the value stays 0.
double numberValue(std::string_view stored, std::string_view general) {
    // std::from_chars accepts no leading plus sign.
    if (!stored.empty() && stored.front() == '+') stored.remove_prefix(1);
    if (std::optional<double> value = numfmt::shortDecimalValue(stored)) return *value;
    double value = 0;
    auto [end, error] = std::from_chars(stored.data(), stored.data() + stored.size(), value);
    if (error == std::errc() && end == stored.data() + stored.size()) return value;
    std::from_chars(general.data(), general.data() + general.size(), value);
    return value;
}

// A stored number as its style shows it: its General text is the text itself when that is
// already in shortest form with at most 15 digits, else rounded to 15 significant digits. A
// stored text that is no number goes through the format's text section.
std::string_view numberText(std::string_view stored, std::size_t styleIndex, CellFormats& formats,
                            std::string& scratch) {
    std::string normalized;
    std::string_view general = stored;
    if (!isShortCanonicalNumber(stored)) {
        std::optional<std::string> text = numfmt::normalizeNumberText(stored);
        if (!text) return formats.show(styleIndex, stored, false, 0, scratch);
        normalized = std::move(*text);
        general = normalized;
    }
    if (!formats.isGeneral(styleIndex))
        return formats.show(styleIndex, general, true, numberValue(stored, general), scratch);
    // The General text is either still a view of stored, which outlives this call, or lies in the
    // local normalized, which does not. The pointers tell which; a text in normalized has to move
    // to scratch before it is returned.
    if (general.data() != normalized.data()) return general;
    scratch = std::move(normalized);
    return scratch;
}

}  // namespace

// The whole text must be one decimal index: an empty text, -1, 12a and a number too large for
// size_t all give nothing.
std::optional<std::size_t> stringIndex(std::string_view text) {
    std::size_t index = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), index);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return index;
}

StoredKind storedKindOf(std::string_view type) {
    if (type.size() == 1) {
        switch (type[0]) {
        case 'n': return StoredKind::Number;
        case 's': return StoredKind::SharedString;
        case 'b': return StoredKind::Boolean;
        case 'd': return StoredKind::Date;
        default: return StoredKind::Other;
        }
    }
    if (type.empty()) return StoredKind::Number;
    if (type == "inlineStr") return StoredKind::InlineString;
    if (type == "str") return StoredKind::FormulaString;
    return StoredKind::Other;
}

std::string_view displayText(StoredKind kind, std::string_view stored, std::size_t styleIndex,
                             const SharedStrings& strings, CellFormats& formats, std::string& scratch) {
    switch (kind) {
    case StoredKind::SharedString: {
        std::optional<std::size_t> index = stringIndex(stored);
        // An index past the end of the table is treated like a value that is no index.
        std::string_view text = index && *index < strings.size() ? strings.at(*index) : stored;
        return formats.show(styleIndex, text, false, 0, scratch);
    }
    case StoredKind::InlineString:
    case StoredKind::Other: return formats.show(styleIndex, stored, false, 0, scratch);
    case StoredKind::Boolean:
        if (stored == "1") return "TRUE";
        if (stored == "0") return "FALSE";
        return numberText(stored, styleIndex, formats, scratch);
    case StoredKind::FormulaString:
        // A string value like any other, with its escapes.
        if (stored.find("_x") == std::string_view::npos) return stored;
        // Decoding works in place, so the text is copied first; a text without _x holds no escape
        // and was returned without a copy.
        scratch.assign(stored);
        xml::decodeStringEscapes(scratch);
        return scratch;
    case StoredKind::Date: {
        std::optional<double> serial = isoDateTimeToSerial(stored);
        if (!serial) return formats.show(styleIndex, stored, false, 0, scratch);
        // Room enough for the shortest form of any double, which takes at most 24 characters.
        char buffer[64];
        auto result = std::to_chars(buffer, buffer + sizeof buffer, *serial);
        std::string_view text = numberText(std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)),
                                           styleIndex, formats, scratch);
        // With a General style numberText may hand back its own input. 2024-05-06 gives 45418,
        // already in shortest form, so the view points into the local buffer and must be copied.
        if (text.data() != buffer) return text;
        scratch.assign(text);  // the buffer ends here
        return scratch;
    }
    case StoredKind::Number: return numberText(stored, styleIndex, formats, scratch);
    }
    return {};
}

}  // namespace tabulon
