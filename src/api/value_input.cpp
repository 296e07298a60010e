#include "api/value_input.hpp"

#include <charconv>
#include <cmath>
#include <optional>

#include "workbook/read/iso_date.hpp"

namespace tabulon {
namespace {

// Built-in number formats a typed entry takes.
constexpr int percentFormat = 9, percentDecimalsFormat = 10, dateFormat = 14, timeFormat = 20, timeSecondsFormat = 21,
              dateTimeFormat = 22;

std::string numberText(double value) {
    char buffer[32];
    return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// "1234.5", "-1,234.5", "1e3": digits with thousands separators in groups of three before the point.
std::optional<double> typedNumber(std::string_view text) {
    std::string plain;
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) plain.push_back(text[i++]);
    std::size_t group = 0;
    bool separated = false, digits = false;
    for (; i < text.size() && (isDigit(text[i]) || text[i] == ','); ++i) {
        if (text[i] == ',') {
            if (!digits || (separated && group != 3)) return std::nullopt;
            separated = true;
            group = 0;
            continue;
        }
        digits = true;
        ++group;
        plain.push_back(text[i]);
    }
    if (separated && group != 3) return std::nullopt;
    plain.append(text.substr(i));
    if (!plain.empty() && plain.front() == '+') plain.erase(0, 1);
    if (plain.empty() || plain == "-" || plain.back() == '.') return std::nullopt;
    double value = 0;
    auto [end, error] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
    if (error != std::errc() || end != plain.data() + plain.size() || !std::isfinite(value)) return std::nullopt;
    if (!digits && !(plain.size() > 1 && (plain[0] == '.' || plain[1] == '.'))) return std::nullopt;
    return value;
}

// "14:30" or "14:30:15" as a fraction of a day.
std::optional<double> typedTime(std::string_view text, bool& withSeconds) {
    auto two = [&](std::size_t at, int limit) -> std::optional<int> {
        if (at + 2 > text.size() || !isDigit(text[at]) || !isDigit(text[at + 1])) return std::nullopt;
        int value = (text[at] - '0') * 10 + (text[at + 1] - '0');
        return value <= limit ? std::optional<int>(value) : std::nullopt;
    };
    std::size_t hourDigits = text.size() > 1 && text[1] == ':' ? 1 : 2;
    std::optional<int> hour = hourDigits == 1 && isDigit(text[0]) ? std::optional<int>(text[0] - '0') : two(0, 23);
    if (!hour || text.size() < hourDigits + 3 || text[hourDigits] != ':') return std::nullopt;
    std::optional<int> minute = two(hourDigits + 1, 59);
    if (!minute) return std::nullopt;
    int second = 0;
    withSeconds = text.size() > hourDigits + 3;
    if (withSeconds) {
        std::optional<int> s =
            text.size() == hourDigits + 6 && text[hourDigits + 3] == ':' ? two(hourDigits + 4, 59) : std::nullopt;
        if (!s) return std::nullopt;
        second = *s;
    }
    return (*hour * 3600 + *minute * 60 + second) / 86400.0;
}

bool equalsIgnoringCase(std::string_view text, std::string_view word) {
    if (text.size() != word.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if ((text[i] | 0x20) != (word[i] | 0x20)) return false;
    return true;
}

CellValue number(double value, int format = -1) { return {CellValue::Kind::Number, numberText(value), format}; }

CellValue userEntered(const std::string& text, bool date1904) {
    if (text.empty()) return {CellValue::Kind::Empty, {}};
    if (text.front() == '\'') return {CellValue::Kind::Text, text.substr(1)};
    if (text.front() == '=' && text.size() > 1) return {CellValue::Kind::Formula, text.substr(1)};
    if (equalsIgnoringCase(text, "true")) return {CellValue::Kind::Boolean, "1"};
    if (equalsIgnoringCase(text, "false")) return {CellValue::Kind::Boolean, "0"};
    if (std::optional<double> value = typedNumber(text)) return number(*value);
    if (text.back() == '%')
        if (std::optional<double> value = typedNumber(std::string_view(text).substr(0, text.size() - 1)))
            return number(*value / 100, text.find('.') == std::string::npos ? percentFormat : percentDecimalsFormat);
    if (text.size() >= 10 && text[4] == '-')
        if (std::optional<double> serial = isoDateTimeToSerial(text))
            return number(*serial - (date1904 ? 1462 : 0), text.size() == 10 ? dateFormat : dateTimeFormat);
    bool withSeconds = false;
    if (std::optional<double> time = typedTime(text, withSeconds))
        return number(*time, withSeconds ? timeSecondsFormat : timeFormat);
    return {CellValue::Kind::Text, text};
}

}  // namespace

CellValue cellValueOf(const json::Value& value, ValueInput input, bool date1904) {
    if (value.is<bool>()) return {CellValue::Kind::Boolean, value.as<bool>() ? "1" : "0"};
    if (value.is<std::int64_t>()) return {CellValue::Kind::Number, std::to_string(value.as<std::int64_t>())};
    if (value.is<double>()) return number(value.as<double>());
    const std::string& text = value.as<std::string>();
    if (text.empty()) return {CellValue::Kind::Empty, {}};
    return input == ValueInput::UserEntered ? userEntered(text, date1904) : CellValue{CellValue::Kind::Text, text};
}

}  // namespace tabulon
