// The General text of a number: the shortest plain decimal that reads back, cut to 15 significant
// digits when it is longer.
#include "numfmt/decimal.hpp"
#include "numfmt/number_format.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace tabulon::numfmt {
namespace {

// Stricter than from_chars, which would also take "inf" and "nan". Digits on either side of the
// point are enough, so "5." and ".5" pass, while "." and "1e" fail.
bool readsAsNumber(std::string_view s) {
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        size_t expDigits = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++expDigits;
        if (expDigits == 0) return false;
    }
    return i == s.size();
}

void appendExponentForm(const Decimal& d, bool negative, std::string& out) {
    if (negative) out += '-';
    out += d.digits[0];
    if (d.count > 1) {
        out += '.';
        out.append(d.digits + 1, d.count - 1);
    }
    out += 'E';
    out += d.exponent < 0 ? '-' : '+';
    int e = d.exponent < 0 ? -d.exponent : d.exponent;
    char buf[8];
    auto end = std::to_chars(buf, buf + sizeof buf, e).ptr;
    // The exponent has at least two digits: 1.5e-7 gives "1.5E-07".
    if (end - buf < 2) out += '0';
    out.append(buf, end);
}

void appendPlainForm(const Decimal& d, bool negative, std::string& out) {
    if (negative) out += '-';
    if (d.exponent < 0) {
        out += "0.";
        // The exponent is the power of ten of the first digit. For 0.0012 it is -3, so two zeros
        // come before "12".
        out.append(static_cast<size_t>(-d.exponent - 1), '0');
        out.append(d.digits, d.count);
        return;
    }
    for (int power = d.exponent; power >= 0; --power) out += d.digitAt(power);
    // For 123.45 the exponent is 2 and the count 5: three digits stand before the point and the
    // other two follow it.
    if (d.count > d.exponent + 1) {
        out += '.';
        out.append(d.digits + d.exponent + 1, d.count - d.exponent - 1);
    }
}

}  // namespace

std::string generalText(double value) {
    // Infinity and NaN have no General text and give an empty string.
    if (!std::isfinite(value)) return {};
    if (value == 0) return "0";  // also for -0
    // Room for the longest shortest-form fixed text of a double, which is under 400 characters
    // even for the tiniest values.
    char buf[400];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    if (ec == std::errc()) {
        size_t length = static_cast<size_t>(end - buf);
        // The point is not counted, but a minus sign and leading zeros are. Text that fits is
        // returned as it is, so 0.00001 stays plain although its exponent is below the -4 tested
        // further down.
        size_t counted = length;
        for (const char* p = buf; p < end; ++p) counted -= *p == '.';
        if (counted <= 15) return std::string(buf, length);
    }
    // Works on the magnitude; the sign is passed on separately.
    Decimal d = Decimal::of(std::fabs(value));
    std::string out;
    if (d.exponent < -4 || d.exponent >= 15) {
        appendExponentForm(d, value < 0, out);
    } else {
        appendPlainForm(d, value < 0, out);
    }
    return out;
}

std::optional<std::string> normalizeNumberText(std::string_view stored) {
    if (!readsAsNumber(stored)) return std::nullopt;
    std::string_view digits = stored;
    // from_chars rejects a leading plus sign. front() is valid here because readsAsNumber refuses
    // empty text.
    if (digits.front() == '+') digits.remove_prefix(1);
    double value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The syntax has been checked already, so what fails here is mainly the range, such as
    // "1e999".
    if (ec != std::errc() || end != digits.data() + digits.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return generalText(value);
}

// Both the digits and the power of ten are exact doubles, so one division rounds correctly.
std::optional<double> shortDecimalValue(std::string_view text) {
    // 10^22 is the largest power of ten a double holds exactly, hence the limit of 22 fraction
    // digits below.
    static constexpr double powersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    std::size_t i = 0;
    bool negative = i < text.size() && text[i] == '-';
    if (negative) ++i;
    std::uint64_t digits = 0;
    std::size_t significant = 0, integerDigits = 0, fractionDigits = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++integerDigits) {
        // A very long text may wrap this, but by then significant is past 15 and the text is
        // refused.
        digits = digits * 10 + static_cast<std::uint64_t>(text[i] - '0');
        // Leading zeros are not counted, trailing ones are: "0.00125" has 3 significant digits,
        // "1.500" has 4.
        if (digits) ++significant;
    }
    if (i < text.size() && text[i] == '.') {
        for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++fractionDigits) {
            digits = digits * 10 + static_cast<std::uint64_t>(text[i] - '0');
            if (digits) ++significant;
        }
        if (fractionDigits == 0) return std::nullopt;
    }
    // Unread text such as an exponent or a leading '+' is refused, and so is ".5", which lacks an
    // integer digit.
    if (i != text.size() || integerDigits == 0 || significant > 15 || fractionDigits > 22) return std::nullopt;
    // "12.50" is computed as 1250 / 100.
    double value = static_cast<double>(digits) / powersOfTen[fractionDigits];
    return negative ? -value : value;
}

}  // namespace tabulon::numfmt
