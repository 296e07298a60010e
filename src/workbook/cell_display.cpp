/*
 * Turns the stored text of a cell into the text the cell shows. displayText picks a route by
 * stored kind: strings go through plainText, numbers and dates through numberText, which makes the
 * General text first and then lets the style's format work on it. Formula strings and the booleans
 * 1 and 0 bypass the style. The result is left in the caller's out string, which also serves as
 * the input of the formatting step.
 */
#include "workbook/cell_display.hpp"

#include <charconv>
#include <cstdio>

#include "workbook/iso_date.hpp"
#include "workbook/numfmt/number_format.hpp"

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
    // At least one digit must come before the point, and a leading zero only stands alone: 0 and
    // 0.5 go on, while .5 and 007 are left to the full conversion.
    if (integerDigits == 0 || (integerDigits > 1 && text[integerStart] == '0')) return false;
    // This count includes the minus sign: -12.5 gives 3 here and 4 once its fraction is added, the
    // point left out.
    std::size_t characters = i;
    if (i < text.size()) {
        if (text[i] != '.') return false;
        std::size_t fractionStart = ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
        // Turns away an exponent or other trailing text, a bare point as in 5. and a final zero as
        // in 1.50, none of which the shortest form has.
        if (i != text.size() || i == fractionStart || text[i - 1] == '0') return false;
        characters += i - fractionStart;
    } else if (integerStart == 1 && text[integerStart] == '0') {
        return false;  // "-0"
    }
    return characters <= 15;
}

// The value comes from the whole stored text; a leading plus is dropped because from_chars does
// not accept one. If parsing fails or leaves characters over, the value is read from the General
// text instead.
double numberValue(std::string_view stored, const std::string& general) {
    if (!stored.empty() && stored.front() == '+') stored.remove_prefix(1);
    double value = 0;
    auto [end, error] = std::from_chars(stored.data(), stored.data() + stored.size(), value);
    if (error == std::errc() && end == stored.data() + stored.size()) return value;
    std::from_chars(general.data(), general.data() + general.size(), value);
    return value;
}

// A text that is no number is kept and formatted as text. Otherwise out is overwritten before
// stored is read again for its value, so stored must not point into out.
void numberText(std::string_view stored, std::size_t styleIndex, CellFormats& formats, std::string& out) {
    std::optional<std::string> general = generalNumberText(stored);
    if (!general) {
        out.assign(stored);
        formats.apply(styleIndex, out, false, 0);
        return;
    }
    out = std::move(*general);
    // The value is taken from the stored text first, so a format can still use digits that the
    // General text has rounded away. A General style needs no value and skips that parse.
    if (!formats.isGeneral(styleIndex)) formats.apply(styleIndex, out, true, numberValue(stored, out));
}

void plainText(std::string_view stored, std::size_t styleIndex, CellFormats& formats, std::string& out) {
    out.assign(stored);
    formats.apply(styleIndex, out, false, 0);
}

// The whole text must be decimal digits: an empty text, -1 or 12 followed by a space gives none.
std::optional<std::size_t> stringIndex(std::string_view text) {
    std::size_t index = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), index);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return index;
}

}  // namespace

std::optional<std::string> generalNumberText(std::string_view stored) {
    if (isShortCanonicalNumber(stored)) return std::string(stored);
    return numfmt::normalizeNumberText(stored);
}

// The comparison is exact, case included; an unknown type becomes Other, whose stored text is
// shown as a string.
StoredKind storedKindOf(std::string_view type) {
    if (type.empty() || type == "n") return StoredKind::Number;
    if (type == "s") return StoredKind::SharedString;
    if (type == "inlineStr") return StoredKind::InlineString;
    if (type == "b") return StoredKind::Boolean;
    if (type == "str") return StoredKind::FormulaString;
    if (type == "d") return StoredKind::Date;
    return StoredKind::Other;
}

void displayText(StoredKind kind, std::string_view stored, std::size_t styleIndex,
                 const SharedStrings& strings, CellFormats& formats, std::string& out) {
    switch (kind) {
    case StoredKind::SharedString: {
        std::optional<std::size_t> index = stringIndex(stored);
        // An unreadable index, or one past the table, shows the stored text itself: index 7 with
        // only 5 strings shows 7.
        plainText(index && *index < strings.size() ? strings.at(*index) : stored, styleIndex, formats, out);
        return;
    }
    case StoredKind::InlineString:
    case StoredKind::Other:
        plainText(stored, styleIndex, formats, out);
        return;
    case StoredKind::Boolean:
        if (stored == "1") out = "TRUE";
        else if (stored == "0") out = "FALSE";
        else numberText(stored, styleIndex, formats, out);
        return;
    case StoredKind::FormulaString:
        out.assign(stored);
        return;
    case StoredKind::Date: {
        // A date that cannot be read as ISO is shown as text; one that can becomes a serial and
        // then follows the same route as a stored number.
        std::optional<double> serial = isoDateTimeToSerial(stored);
        if (!serial) {
            plainText(stored, styleIndex, formats, out);
            return;
        }
        char buffer[64];
        // The shortest form of a double has at most 24 characters, so the buffer cannot run out
        // and the error code needs no look.
        auto result = std::to_chars(buffer, buffer + sizeof buffer, *serial);
        numberText(std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)), styleIndex, formats, out);
        return;
    }
    case StoredKind::Number:
        numberText(stored, styleIndex, formats, out);
        return;
    }
}

}  // namespace tabulon
