#include "analysis/numeric_text.hpp"

#include <charconv>
#include <cstdint>
#include <string>
#include <system_error>

namespace tabulon::analysis {
namespace {

bool equalsIgnoringCase(std::string_view text, std::string_view lowerWord) {
    if (text.size() != lowerWord.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if ((text[i] | 0x20) != lowerWord[i]) return false;
    return true;
}

bool isDecimalDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isDecimalDigit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }

// What came just before the current character, for the underscore rule: an underscore
// may only follow a digit (or the 0x prefix) and must be followed by one.
enum class Previous { start, digit, underscore, other };

// A syntactically valid decimal or hexadecimal number, after its sign: the text to convert
// (underscores still in) and the rough place of its leading digit, which tells an overflow
// from an underflow when the conversion is out of range.
struct ScannedNumber {
    bool valid = false;
    bool hex = false;
    bool hasUnderscores = false;
    std::string_view body;          // without sign and without 0x prefix
    std::int64_t leadingPlace = 0;  // power of the base (10, or 2 for hex) of the leading digit
};

constexpr std::int64_t exponentCap = std::int64_t{1} << 40;

ScannedNumber scanNumber(std::string_view text) {
    ScannedNumber number;
    std::size_t at = 0;
    Previous previous = Previous::start;
    if (text.size() >= 2 && text[0] == '0' && (text[1] | 0x20) == 'x') {
        number.hex = true;
        at = 2;
        previous = Previous::digit;
    }
    number.body = text.substr(at);
    const auto isMantissaDigit = number.hex ? isHexDigit : isDecimalDigit;
    const std::int64_t digitPlaces = number.hex ? 4 : 1;

    bool sawDigit = false, sawPoint = false, sawNonZero = false;
    std::int64_t integerPlaces = 0;  // significant digits before the point
    std::int64_t fractionZeros = 0;  // zeros after the point before the first significant digit
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (isMantissaDigit(c)) {
            sawDigit = true;
            const bool zero = c == '0';
            if (!sawPoint && (sawNonZero || !zero)) integerPlaces += digitPlaces;
            if (sawPoint && !sawNonZero && zero) fractionZeros += digitPlaces;
            if (!zero) sawNonZero = true;
            previous = Previous::digit;
        } else if (c == '_') {
            if (previous != Previous::digit) return number;
            number.hasUnderscores = true;
            previous = Previous::underscore;
        } else if (c == '.') {
            if (sawPoint || previous == Previous::underscore) return number;
            sawPoint = true;
            previous = Previous::other;
        } else {
            break;
        }
    }
    if (!sawDigit || previous == Previous::underscore) return number;

    std::int64_t exponent = 0;
    const char exponentLetter = number.hex ? 'p' : 'e';
    if (at < text.size() && (text[at] | 0x20) == exponentLetter) {
        ++at;
        bool negative = false;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
        if (at == text.size() || !isDecimalDigit(text[at])) return number;
        for (; at < text.size(); ++at) {
            const char c = text[at];
            if (isDecimalDigit(c)) {
                if (exponent < exponentCap) exponent = exponent * 10 + (c - '0');
                previous = Previous::digit;
            } else if (c == '_' && previous == Previous::digit) {
                number.hasUnderscores = true;
                previous = Previous::underscore;
            } else {
                return number;
            }
        }
        if (previous == Previous::underscore) return number;
        if (negative) exponent = -exponent;
    } else if (number.hex) {
        return number;  // the binary exponent is required
    }
    if (at != text.size()) return number;

    number.valid = true;
    number.leadingPlace = (integerPlaces > 0 ? integerPlaces - 1 : -(fractionZeros + 1)) + exponent;
    return number;
}

// False only when the value rounds to infinity; an underflow to zero still is a number.
bool fitsInDouble(const ScannedNumber& number) {
    std::string withoutUnderscores;
    std::string_view body = number.body;
    if (number.hasUnderscores) {
        for (const char c : body)
            if (c != '_') withoutUnderscores += c;
        body = withoutUnderscores;
    }
    double value = 0;
    const auto format = number.hex ? std::chars_format::hex : std::chars_format::general;
    const auto result = std::from_chars(body.data(), body.data() + body.size(), value, format);
    if (result.ec == std::errc::result_out_of_range) return number.leadingPlace < 0;
    return result.ec == std::errc{};
}

}  // namespace

bool isNumericText(std::string_view text) {
    std::string_view unsignedText = text;
    const bool hasSign = !text.empty() && (text[0] == '+' || text[0] == '-');
    if (hasSign) unsignedText.remove_prefix(1);
    if (equalsIgnoringCase(unsignedText, "inf") || equalsIgnoringCase(unsignedText, "infinity")) return true;
    if (!hasSign && equalsIgnoringCase(unsignedText, "nan")) return true;
    const ScannedNumber number = scanNumber(unsignedText);
    return number.valid && fitsInDouble(number);
}

}  // namespace tabulon::analysis
