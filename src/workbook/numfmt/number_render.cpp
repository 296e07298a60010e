// Rendering of digit placeholders: plain numbers, scientific notation and fractions.
#include "workbook/numfmt/decimal.hpp"
#include "workbook/numfmt/format_section.hpp"

#include <charconv>
#include <cmath>

namespace tabulon::numfmt {
namespace {

constexpr int maxIntegerDigits = 400;

// Digits of a whole number, most significant first, without leading zeros (empty for zero).
struct DigitText {
    // Not cleared or terminated: only the first `length` characters count, as view() has them.
    char digits[maxIntegerDigits + 1];
    int length = 0;

    std::string_view view() const { return {digits, static_cast<size_t>(length)}; }
};

// The integer digits of a rounded decimal; false when there are too many to show.
bool integerDigitsOf(const Decimal& d, DigitText& text) {
    text.length = 0;
    // The exponent is the power of ten of the leading digit: 1234 has exponent 3 and is read at
    // powers 3 to 0, while 0.5 has a negative one and no integer digits.
    if (d.isZero() || d.exponent < 0) return true;
    // Exponent 399 already fills 400 digits; a larger one is refused before the buffer is touched.
    if (d.exponent >= maxIntegerDigits) return false;
    for (int power = d.exponent; power >= 0; --power) text.digits[text.length++] = d.digitAt(power);
    return true;
}

void integerDigitsOf(unsigned long long n, DigitText& text) {
    text.length = 0;
    if (n == 0) return;
    auto end = std::to_chars(text.digits, text.digits + maxIntegerDigits, n).ptr;
    text.length = static_cast<int>(end - text.digits);
}

// One placeholder of a right-aligned digit group; the leftmost one also takes the digits that have no
// placeholder of their own.
void appendAligned(const Item& item, int placeholders, std::string_view digits, bool grouping, std::string& out) {
    // Positions and places count from the right, with 0 for the units. With "12345", three
    // placeholders and grouping, the leftmost item (position 2) first emits places 4 and 3 as
    // "12,", then its own "3"; the other two add "45" for "12,345".
    int n = static_cast<int>(digits.size());
    auto emit = [&](char c, int place) {
        out += c;
        if (grouping && place > 0 && place % 3 == 0) out += ',';
    };
    int p = item.position;
    if (p == placeholders - 1) {
        for (int place = n - 1; place > p; --place) emit(digits[n - 1 - place], place);
    }
    if (p < n) {
        // Beyond the number's own digits '0' pads and keeps the commas, so 5 under four zeros with
        // grouping is "0,005"; '?' leaves a space without a comma and '#' leaves nothing.
        emit(digits[n - 1 - p], p);
    } else if (item.placeholder == '0') {
        emit('0', p);
    } else if (item.placeholder == '?') {
        out += ' ';
    }
}

// Trailing zero decimals under '#' or '?' are not shown: the index of the first hidden one.
int shownDecimals(const Section& s, const Decimal& d, int pointPower) {
    // pointPower is the power of the units digit: 0 for plain numbers, the shown exponent for
    // scientific ones. For 1.5 under the decimal placeholders "0##" the count falls from 3 to 1,
    // where the '0' placeholder stops it.
    int shown = s.decimalDigits;
    while (shown > 0) {
        char placeholder = s.decimalPlaceholders[static_cast<size_t>(shown - 1)];
        if (placeholder == '0' || d.digitAt(pointPower - shown) != '0') break;
        --shown;
    }
    return shown;
}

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
    // Scaling shifts the exponent and leaves the digits as they are.
    if (!d.isZero()) d.exponent += s.scalePower;
    // Rounding must come before the integer digits are read, since a carry can add one: 9.99 to
    // one decimal is 10.0.
    d.roundToDecimals(s.decimalDigits);
    DigitText whole;
    if (!integerDigitsOf(d, whole)) return false;
    int shown = shownDecimals(s, d, 0);
    for (const Item& item : s.items) {
        switch (item.kind) {
        case ItemKind::Literal: appendLiteral(item, literals, out); break;
        case ItemKind::Point:
            // Without integer placeholders the whole part still shows, when it is not zero.
            if (s.integerDigits == 0) out.append(whole.view());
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

// Rounds towards minus infinity for a positive b, where plain division would cut towards zero:
// floorDiv(-1, 3) is -1, not 0.
int floorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

bool renderScientific(const Section& s, std::string_view literals, double value, std::string& out) {
    Decimal d = Decimal::of(value);
    int power = 0;  // the exponent shown
    if (!d.isZero()) {
        d.exponent += s.scalePower;
        bool hasOptional = false;
        for (const Item& item : s.items) {
            // A '#' or '?' before the point makes the exponent move in steps of the integer
            // placeholder count. Under "##0.0E+0" 12345 has exponent 4 and group 3, so the power
            // is 3 and the text "12.3E+3". With zeros only, the step is 1.
            hasOptional |= item.kind == ItemKind::Digit && item.part == DigitPart::Integer && item.placeholder != '0';
        }
        int group = hasOptional && s.integerDigits > 0 ? s.integerDigits : 1;
        // Rounding can carry into a new leading digit and so change the power: 9.99 to one decimal
        // becomes 10, and the second pass turns the power from 0 to 1 for "1.0E+1".
        for (int pass = 0; pass < 2; ++pass) {
            int exponent = d.exponent;
            // Without integer placeholders the power is one higher, which puts the leading digit
            // right after the point: 12345 under ".00E+0" is ".12E+5".
            power = s.integerDigits == 0 ? exponent + 1 : floorDiv(exponent, group) * group;
            d.roundToDecimals(s.decimalDigits - power);
            if (d.exponent == exponent) break;
        }
    }
    DigitText mantissa;
    // The mantissa's integer digits run from the leading digit down to the shown power. Zero
    // starts below that power and leaves them empty, so the placeholders decide what is shown.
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
            if (power < 0) out += '-';
            else if (item.width == 1) out += '+';
            break;
        case ItemKind::Digit:
            if (item.part == DigitPart::Integer) {
                appendAligned(item, s.integerDigits, mantissa.view(), false, out);
            } else if (item.part == DigitPart::Decimals) {
                appendDecimal(item, d, power, shown, out);
            } else if (item.position == 0) {
                // The exponent's item at position 0 writes the whole number, padded with zeros to
                // exponentDigits; its other items write nothing. Power 5 with two digits gives
                // "05".
                out.append(static_cast<size_t>(s.exponentDigits > exponentLength ? s.exponentDigits - exponentLength : 0), '0');
                out.append(exponentText, static_cast<size_t>(exponentLength));
            }
            break;
        default: break;
        }
    }
    return true;
}

// The closest fraction to x (0 <= x) whose denominator is at most maxDenominator.
void approximate(double x, long long maxDenominator, long long& numerator, long long& denominator) {
    // Continued fraction expansion: p1/q1 is the latest convergent and p0/q0 the one before. The
    // first step sets q1 to 1, provided x is at most 1e15 and the limit at least 1, and the
    // division by q1 after the loop relies on that.
    long long p0 = 0, q0 = 1, p1 = 1, q1 = 0;
    double rest = x;
    for (int step = 0; step < 64; ++step) {
        double a = std::floor(rest);
        if (a > 1e15) break;
        long long ai = static_cast<long long>(a);
        long long q2 = ai * q1 + q0;
        if (q2 > maxDenominator) break;
        long long p2 = ai * p1 + p0;
        p0 = p1, q0 = q1, p1 = p2, q1 = q2;
        double frac = rest - a;
        // The convergent has reached x within rounding; going on would divide by almost nothing.
        if (frac < 1e-12) break;
        rest = 1 / frac;
    }
    // The best semiconvergent may beat the last convergent.
    long long k = (maxDenominator - q0) / q1;
    // Takes as many steps of p1/q1 from p0/q0 as the limit allows. For 0.7 and a limit of 9, the
    // convergent 2/3 is off by 0.033, while two steps from 1/1 give 5/7, off by 0.014, which is
    // chosen.
    long long ps = p0 + k * p1, qs = q0 + k * q1;
    double convergentError = std::fabs(x - static_cast<double>(p1) / static_cast<double>(q1));
    double semiError = std::fabs(x - static_cast<double>(ps) / static_cast<double>(qs));
    if (k > 0 && semiError < convergentError) {
        numerator = ps, denominator = qs;
    } else {
        numerator = p1, denominator = q1;
    }
}

bool renderFraction(const Section& s, std::string_view literals, double value, std::string& out) {
    if (s.scalePower != 0) value *= std::pow(10.0, s.scalePower);
    // Written as a negation so that NaN is refused too; the bound also keeps the whole part within
    // the integer conversion below.
    if (!(value < 1e15)) return false;
    double whole = s.integerDigits > 0 ? std::floor(value) : 0;
    double part = value - whole;
    long long numerator = 0, denominator = 1;
    long long maxDenominator = s.fixedDenominator;
    if (maxDenominator == 0) {
        // The largest number with that many digits, counting at most seven: two digits give 100 -
        // 1 = 99. No digits give 1.
        maxDenominator = 1;
        for (int i = 0; i < s.denominatorDigits && i < 7; ++i) maxDenominator *= 10;
        maxDenominator = maxDenominator > 1 ? maxDenominator - 1 : 1;
    }
    // Numerators beyond 64 bits cannot be shown.
    if (part * static_cast<double>(maxDenominator) >= 1e18) return false;
    if (s.fixedDenominator > 0) {
        denominator = s.fixedDenominator;
        // A fixed denominator is not reduced: 0.5 in eighths is floor(4 + 0.5) = 4, shown as 4/8.
        numerator = static_cast<long long>(std::floor(part * static_cast<double>(denominator) + 0.5));
    } else {
        approximate(part, maxDenominator, numerator, denominator);
    }
    // A part that rounds up to one carries into the whole: 2.99 with a one-digit denominator
    // approximates to 2 and 1/1 and is shown as 3.
    if (s.integerDigits > 0 && numerator == denominator) {
        whole += 1;
        numerator = 0;
    }
    // A whole number shows spaces where its fraction would stand, which keeps the width of the
    // column; literals are still written.
    bool blank = s.integerDigits > 0 && numerator == 0;
    DigitText wholeText, numeratorText, denominatorText;
    integerDigitsOf(static_cast<unsigned long long>(whole), wholeText);
    // With the fraction blank, a zero whole part must show its digit or the value would vanish.
    if (blank && wholeText.length == 0) wholeText.digits[wholeText.length++] = '0';
    integerDigitsOf(static_cast<unsigned long long>(numerator), numeratorText);
    if (numeratorText.length == 0) numeratorText.digits[numeratorText.length++] = '0';
    integerDigitsOf(static_cast<unsigned long long>(denominator), denominatorText);
    for (const Item& item : s.items) {
        if (item.kind == ItemKind::Literal) {
            appendLiteral(item, literals, out);
        } else if (item.kind == ItemKind::Digit && item.part == DigitPart::Integer) {
            appendAligned(item, s.integerDigits, wholeText.view(), s.grouping, out);
        } else if (blank) {
            size_t width = item.placeholder == 'N' ? static_cast<size_t>(denominatorText.length) : 1;
            out.append(width, ' ');
        } else if (item.kind == ItemKind::FractionBar) {
            out += '/';
        } else if (item.part == DigitPart::Numerator) {
            appendAligned(item, s.numeratorDigits, numeratorText.view(), false, out);
        } else if (item.placeholder == 'N') {
            out.append(denominatorText.view());
        } else if (item.position < denominatorText.length) {
            // Denominator digits are aligned left, so positions count from the left here. The last
            // placeholder also takes the digits left over, and a placeholder past the end leaves a
            // space unless it is '#'.
            out += denominatorText.digits[item.position];
            if (item.position == s.denominatorDigits - 1) {
                out.append(denominatorText.view().substr(static_cast<size_t>(item.position) + 1));
            }
        } else if (item.placeholder != '#') {
            out += ' ';
        }
    }
    return true;
}

}  // namespace

// False means the value is too large for the layout, and it is returned before anything is
// appended to `out`. Scientific sections do not fail, and a section of any other kind is drawn as
// a plain number.
bool renderNumeric(const Section& section, std::string_view literals, double value, std::string& out) {
    switch (section.kind) {
    case SectionKind::Scientific: return renderScientific(section, literals, value, out);
    case SectionKind::Fraction: return renderFraction(section, literals, value, out);
    default: return renderPlain(section, literals, value, out);
    }
}

}  // namespace tabulon::numfmt
