/*
 * Turns one JSON value into the value a cell stores. Booleans and numbers map straight to a kind
 * and a text; a string stays a text or, when user-entered, is tried in turn as apostrophe text,
 * formula, boolean and typed entry, with plain text as the fallback. Numbers are held as text,
 * doubles in the shortest form that reads back as the same double.
 */
#include "api/value_input.hpp"

#include <charconv>

#include "api/typed_entry.hpp"

namespace tabulon {
namespace {

std::string numberText(double value) {
    char buffer[32];
    return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

// Setting bit 0x20 folds ASCII case, 'T' (0x54) to 't' (0x74); this is exact only while `word` is
// made of letters, as in both calls below.
bool equalsIgnoringCase(std::string_view text, std::string_view word) {
    if (text.size() != word.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if ((text[i] | 0x20) != (word[i] | 0x20)) return false;
    return true;
}

CellValue cell(CellValue::Kind kind, std::string text = {}) {
    CellValue value;
    value.kind = kind;
    value.text = std::move(text);
    return value;
}

CellValue userEntered(const std::string& text, bool date1904) {
    if (text.empty()) return cell(CellValue::Kind::Empty);
    if (text.front() == '\'') return cell(CellValue::Kind::Text, text.substr(1));
    // A lone "=" is no formula and goes on to the later readings.
    if (text.front() == '=' && text.size() > 1) return cell(CellValue::Kind::Formula, text.substr(1));
    if (equalsIgnoringCase(text, "true")) return cell(CellValue::Kind::Boolean, "1");
    if (equalsIgnoringCase(text, "false")) return cell(CellValue::Kind::Boolean, "0");
    std::optional<TypedEntry> entry = readTypedEntry(text);
    if (!entry) return cell(CellValue::Kind::Text, text);
    if (entry->kind == TypedEntry::Kind::Error) return cell(CellValue::Kind::Error, entry->error);
    double value = entry->value;
    // The 1904 system counts from 1462 days later: 1/15/2024 is 45306 in the 1900 system and 43844
    // here. Times without a date are not shifted.
    if (entry->date && date1904 && (value -= 1462) < 0) return cell(CellValue::Kind::Text, text);
    CellValue typed = cell(CellValue::Kind::Number, numberText(value));
    typed.numberFormat = entry->builtinFormat;
    typed.formatCode = std::move(entry->formatCode);
    typed.typed = text;
    typed.date = entry->date;
    typed.time = entry->time;
    return typed;
}

}  // namespace

CellValue cellValueOf(const json::Value& value, ValueInput input, bool date1904) {
    if (value.is<bool>()) return cell(CellValue::Kind::Boolean, value.as<bool>() ? "1" : "0");
    // Integers skip the double path, so digits beyond 2^53 stay exact.
    if (value.is<std::int64_t>()) return cell(CellValue::Kind::Number, std::to_string(value.as<std::int64_t>()));
    if (value.is<double>()) return cell(CellValue::Kind::Number, numberText(value.as<double>()));
    const std::string& text = value.as<std::string>();
    if (text.empty()) return cell(CellValue::Kind::Empty);
    return input == ValueInput::UserEntered ? userEntered(text, date1904) : cell(CellValue::Kind::Text, text);
}

}  // namespace tabulon
