// Rendering of digit placeholders: plain numbers and scientific notation.
#include "numfmt/decimal.hpp"
#include "numfmt/digit_text.hpp"
#include "numfmt/format_section.hpp"

#include <charconv>
#include <cmath>

namespace tabulon::numfmt {

// Zero gives no digits at all, so the placeholders decide what shows: '0' prints a zero and '#'
// prints nothing.
void integerDigitsOf(unsigned long long n, DigitText& text) {
    text.length = 0;
    if (n == 0) return;
    auto end = std::to_chars(text.digits, text.digits + maxIntegerDigits, n).ptr;
    text.length = static_cast<int>(end - text.digits);
}

// Writes what one integer placeholder contributes. Positions count from the right, so position 0
// is the units digit, and items must come in left-to-right order. With "#,##0" and 1234567, the
// first placeholder (position 3) writes "1,234," and the other three add "5", "6" and "7".
void appendAligned(const Item& item, int placeholders, std::string_view digits, bool grouping, std::string& out) {
    int n = static_cast<int>(digits.size());
    // Gathered here and appended once: this runs for every digit of every formatted number.
    char gathered[2 * maxIntegerDigits + 2];
    // An emit adds at most two characters and a call emits at most maxIntegerDigits digits, so the
    // buffer holds as long as `digits` is no longer than that.
    std::size_t length = 0;
    auto emit = [&](char c, int place, char separator = ',') {
        gathered[length++] = c;
        // The separator follows the digit at places 3, 6, 9 and so on, never the units digit.
        if (grouping && place > 0 && place % 3 == 0) gathered[length++] = separator;
    };
    int p = item.position;
    // The leftmost placeholder also takes the digits that have no placeholder of their own, so a
    // large number is not cut.
    if (p == placeholders - 1) {
        for (int place = n - 1; place > p; --place) emit(digits[n - 1 - place], place);
    }
    if (p < n) {
        emit(digits[n - 1 - p], p);
    } else if (item.placeholder == '0') {
        // A padding zero is grouped like a real digit: "0,000" shows 5 as "0,005".
        emit('0', p);
    } else if (item.placeholder == '?') {
        emit(' ', p, ' ');  // its group separator is blank too
    }
    out.append(gathered, length);
}

namespace {

// The integer digits of a rounded decimal; false when there are too many to show.
bool integerDigitsOf(const Decimal& d, DigitText& text) {
    text.length = 0;
    // `exponent` is the power of ten of the leading digit, so a negative one means a value below
    // 1, with no integer digits.
    if (d.isZero() || d.exponent < 0) return true;
    if (d.exponent >= maxIntegerDigits) return false;
    for (int power = d.exponent; power >= 0; --power) text.digits[text.length++] = d.digitAt(power);
    return true;
}

// Trailing zero decimals under '#' or '?' are not shown: the index of the first hidden one.
int shownDecimals(const Section& s, const Decimal& d, int pointPower) {
    // Walks back from the last decimal and stops at a '0' placeholder or a nonzero digit. For 1.5
    // under "0.0##" the two '#' are dropped and one decimal stays. `pointPower` is the power of
    // the digit just left of the point: 0 for plain numbers, the shown exponent in scientific
    // notation.
    int shown = s.decimalDigits;
    while (shown > 0) {
        char placeholder = s.decimalPlaceholders[static_cast<size_t>(shown - 1)];
        if (placeholder == '0' || d.digitAt(pointPower - shown) != '0') break;
        --shown;
    }
    return shown;
}

// A hidden '?' leaves a blank to keep columns aligned, and a hidden '#' leaves nothing. '0' needs
// no branch, because shownDecimals does not go below the last one.
void appendDecimal(const Item& item, const Decimal& d, int pointPower, int shown, std::string& out) {
    if (item.position < shown) {
        out += d.digitAt(pointPower - 1 - item.position);
    } else if (item.placeholder == '?') {
        out += ' ';
    }
}

void appendLiteral(const Item& item, std::string_view literals, std::string& out) {
    out.append(literals.substr(item.offset, item.length));
}

bool renderPlain(const Section& s, std::string_view literals, double value, std::string& out) {
    Decimal d = Decimal::of(value);
    // Scaling moves the exponent instead of multiplying, so it adds no floating-point error: a
    // scalePower of 2 turns 0.125 into 12.5. It must precede rounding, which works on the decimals
    // as displayed.
    if (!d.isZero()) d.exponent += s.scalePower;
    d.roundToDecimals(s.decimalDigits);
    DigitText whole;
    // Digits are taken after rounding because a carry can add one: 9.96 with one decimal becomes
    // 10.0.
    if (!integerDigitsOf(d, whole)) return false;
    int shown = shownDecimals(s, d, 0);
    for (const Item& item : s.items) {
        switch (item.kind) {
        case ItemKind::Literal: appendLiteral(item, literals, out); break;
        case ItemKind::Point:
            // Without integer placeholders the whole part still shows, when it is not zero.
            if (s.integerDigits == 0) out.append(whole.view());
            // The point is written even if no decimal follows: "0.##" shows 5 as "5.".
            out += '.';
            break;
        case ItemKind::Digit:
            if (item.part == DigitPart::Integer) {
                appendAligned(item, s.integerDigits, whole.view(), s.grouping, out);
            } else {
                appendDecimal(item, d, 0, shown, out);
            }
            break;
        default: break;
        }
    }
    return true;
}

// Division rounding towards minus infinity, for positive b: floorDiv(-4, 3) is -2, where plain C++
// division gives -1. Negative exponents need this to keep the mantissa at 1 or more.
int floorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

bool renderScientific(const Section& s, std::string_view literals, double value, std::string& out) {
    Decimal d = Decimal::of(value);
    int power = 0;  // the exponent shown
    if (!d.isZero()) {
        d.exponent += s.scalePower;
        bool hasOptional = false;
        for (const Item& item : s.items) {
            // One '#' or '?' before the point makes the exponent move in steps of the integer
            // placeholder count. "##0.0E+0" shows 12345 as "12.3E+3".
            hasOptional |= item.kind == ItemKind::Digit && item.part == DigitPart::Integer && item.placeholder != '0';
        }
        int group = hasOptional && s.integerDigits > 0 ? s.integerDigits : 1;
        // Rounding can carry into a new leading digit and so change the exponent. Under "0.0E+0",
        // 9.96 rounds to 10 in the first pass, and the second pass picks power 1, giving "1.0E+1".
        for (int pass = 0; pass < 2; ++pass) {
            int exponent = d.exponent;
            // Without integer placeholders the power is one higher, which puts the leading digit
            // just after the point: 12.5 becomes ".125E+2".
            power = s.integerDigits == 0 ? exponent + 1 : floorDiv(exponent, group) * group;
            d.roundToDecimals(s.decimalDigits - power);
            if (d.exponent == exponent) break;
        }
    }
    DigitText mantissa;
    // A zero value starts below power 0 and gathers nothing, leaving '0' placeholders to print the
    // zero. The length cap also keeps appendAligned within its buffer.
    for (int p = d.isZero() ? -1 : d.exponent; p >= power && mantissa.length < maxIntegerDigits; --p) {
        mantissa.digits[mantissa.length++] = d.digitAt(p);
    }
    int shown = shownDecimals(s, d, power);
    char exponentText[8];
    int magnitude = power < 0 ? -power : power;
    auto end = std::to_chars(exponentText, exponentText + sizeof exponentText, magnitude).ptr;
    int exponentLength = static_cast<int>(end - exponentText);
    for (const Item& item : s.items) {
        switch (item.kind) {
        case ItemKind::Literal: appendLiteral(item, literals, out); break;
        case ItemKind::Point: out += '.'; break;
        case ItemKind::ExponentMark:
            out += 'E';
            if (power < 0)
                out += '-';
            else if (item.width == 1)
                out += '+';
            break;
        case ItemKind::Digit:
            if (item.part == DigitPart::Integer) {
                appendAligned(item, s.integerDigits, mantissa.view(), false, out);
            } else if (item.part == DigitPart::Decimals) {
                appendDecimal(item, d, power, shown, out);
            } else if (item.position == 0) {
                // The first exponent placeholder writes the whole exponent, padded to the
                // placeholder count, and later ones write nothing. Two placeholders show 5 as "05"
                // and 123 as "123".
                out.append(
                    static_cast<size_t>(s.exponentDigits > exponentLength ? s.exponentDigits - exponentLength : 0),
                    '0');
                out.append(exponentText, static_cast<size_t>(exponentLength));
            }
            break;
        default: break;
        }
    }
    return true;
}

}  // namespace

// Expects a magnitude, as the caller writes the sign. On false, `out` must be replaced by the
// caller.
bool renderNumeric(const Section& section, std::string_view literals, double value, std::string& out) {
    switch (section.kind) {
    case SectionKind::Scientific: return renderScientific(section, literals, value, out);
    case SectionKind::Fraction: return renderFraction(section, literals, value, out);
    default: return renderPlain(section, literals, value, out);
    }
}

}  // namespace tabulon::numfmt
