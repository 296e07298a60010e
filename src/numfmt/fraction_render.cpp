// Rendering of fractions: an optional whole part, a numerator and a denominator, each a run of
// placeholders, with the literals between them.
#include "numfmt/digit_text.hpp"

#include <algorithm>
#include <cmath>

namespace tabulon::numfmt {
namespace {

// The closest fraction to x (0 <= x) whose denominator is at most maxDenominator.
void approximate(double x, long long maxDenominator, long long& numerator, long long& denominator) {
    // Continued fraction expansion: p1/q1 is the latest convergent and p0/q0 the one before.
    // maxDenominator must be at least 1, so that the first pass accepts q2 = 1 and q1 is no longer
    // zero when it divides below.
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
        // The remainder is now zero or rounding noise, and its reciprocal would be meaningless.
        if (frac < 1e-12) break;
        rest = 1 / frac;
    }
    // The best semiconvergent may beat the last convergent.
    long long k = (maxDenominator - q0) / q1;
    // For x = 3.14159 and a limit of 99 the loop stops at 22/7, after 3/1. Then k = (99 - 1) / 7 =
    // 14 gives (3 + 14 * 22) / (1 + 14 * 7) = 311/99, which is closer.
    long long ps = p0 + k * p1, qs = q0 + k * q1;
    double convergentError = std::fabs(x - static_cast<double>(p1) / static_cast<double>(q1));
    double semiError = std::fabs(x - static_cast<double>(ps) / static_cast<double>(qs));
    // A tie keeps the convergent, whose denominator is no larger.
    if (k > 0 && semiError < convergentError) {
        numerator = ps, denominator = qs;
    } else {
        numerator = p1, denominator = q1;
    }
}

// Counts code points by skipping UTF-8 continuation bytes, so a two-byte letter is replaced by one
// space.
size_t displayWidth(std::string_view text) {
    size_t width = 0;
    for (char c : text) width += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return width;
}

}  // namespace

bool renderFraction(const Section& s, std::string_view literals, double value, std::string& out) {
    if (s.scalePower != 0) value *= std::pow(10.0, s.scalePower);
    // Written as a negation so that NaN is refused too. The bound keeps the conversions to
    // integers in range, and both refusals come before anything is added to out.
    if (!(value < 1e15)) return false;
    // Without a whole part the numerator carries the entire value: 2.5 under "?/?" becomes 5/2.
    double whole = s.integerDigits > 0 ? std::floor(value) : 0;
    double part = value - whole;
    long long numerator = 0, denominator = 1;
    long long maxDenominator = s.fixedDenominator;
    if (maxDenominator == 0) {
        maxDenominator = 1;
        // Two placeholders allow denominators up to 99. Beyond seven the limit stays at 9999999.
        for (int i = 0; i < s.denominatorDigits && i < 7; ++i) maxDenominator *= 10;
        maxDenominator = maxDenominator > 1 ? maxDenominator - 1 : 1;
    }
    // Numerators beyond 64 bits cannot be shown.
    if (part * static_cast<double>(maxDenominator) >= 1e18) return false;
    if (s.fixedDenominator > 0) {
        denominator = s.fixedDenominator;
        // Rounds halves up and does not reduce: 0.3 in eighths is 2.4, shown as 2/8.
        numerator = static_cast<long long>(std::floor(part * static_cast<double>(denominator) + 0.5));
    } else {
        approximate(part, maxDenominator, numerator, denominator);
    }
    // Rounding can fill the fraction up: 2.99 under "# ?/?" comes out as 2 and 1/1, which turns
    // into 3 and a zero numerator. Without a whole part there is nowhere to carry to, and the
    // fraction stays.
    if (s.integerDigits > 0 && numerator == denominator) {
        whole += 1;
        numerator = 0;
    }
    auto uses = [&](DigitPart part, uint8_t kinds) { return (s.placeholders[static_cast<size_t>(part)] & kinds) != 0; };
    // A zero numerator leaves the whole number alone, unless a '0' placeholder asks for "0/1"; the
    // fraction then becomes spaces where a '?' asks for them.
    bool hidden = s.integerDigits > 0 && numerator == 0 && !uses(DigitPart::Numerator, hasZero);
    bool padHidden = uses(DigitPart::Integer, hasQuestion) || uses(DigitPart::Numerator, hasQuestion) ||
                     uses(DigitPart::Denominator, hasQuestion);
    DigitText wholeText, numeratorText, denominatorText;
    integerDigitsOf(static_cast<unsigned long long>(whole), wholeText);
    // With the fraction hidden, a value of zero would otherwise show no digit at all. A zero
    // numerator that is shown also gets a whole "0" if the whole part has a '0' or '?'.
    if (wholeText.length == 0 && (hidden || (numerator == 0 && uses(DigitPart::Integer, hasZero | hasQuestion)))) {
        wholeText.digits[wholeText.length++] = '0';
    }
    // Without a digit of the whole part the separator before the numerator goes, or turns to spaces
    // after a '?'.
    bool separatorShown = wholeText.length > 0 || uses(DigitPart::Integer, hasZero);
    bool separatorPadded = uses(DigitPart::Integer, hasQuestion) || uses(DigitPart::Numerator, hasQuestion);
    integerDigitsOf(static_cast<unsigned long long>(numerator), numeratorText);
    if (numeratorText.length == 0) numeratorText.digits[numeratorText.length++] = '0';
    integerDigitsOf(static_cast<unsigned long long>(denominator), denominatorText);
    // A denominator of 4 under "?/00" takes two places and is written "04".
    int denominatorShown = std::max(denominatorText.length, s.denominatorZeros);
    for (const Item& item : s.items) {
        if (item.kind == ItemKind::Literal) {
            std::string_view text = literals.substr(item.offset, item.length);
            // A hidden fraction takes its Separator and Inside literals with it; Outside literals
            // stay in either case.
            bool shown = item.zone == FractionZone::Outside ||
                         (!hidden && (item.zone == FractionZone::Inside || separatorShown));
            bool padded = hidden ? padHidden : separatorPadded;
            if (shown) {
                out.append(text);
            } else if (padded) {
                out.append(displayWidth(text), ' ');
            }
        } else if (item.kind == ItemKind::Digit && item.part == DigitPart::Integer) {
            appendAligned(item, s.integerDigits, wholeText.view(), s.grouping, out);
        } else if (hidden) {
            if (!padHidden) continue;
            // An 'N' item stands for the complete denominator, so 16 leaves two spaces; other
            // items leave one each.
            size_t width = item.placeholder == 'N' ? static_cast<size_t>(denominatorText.length) : 1;
            out.append(width, ' ');
        } else if (item.kind == ItemKind::FractionBar) {
            out += '/';
        } else if (item.part == DigitPart::Numerator) {
            appendAligned(item, s.numeratorDigits, numeratorText.view(), false, out);
        } else if (item.placeholder == 'N') {
            out.append(denominatorText.view());
        } else if (item.position == 0) {
            // Left-aligned, but zero-padded on the left up to the '0' placeholders.
            out.append(static_cast<size_t>(denominatorShown - denominatorText.length), '0');
            // The item at position 0 writes the entire denominator, and later items merely fill up
            // the width.
            out.append(denominatorText.view());
        } else if (item.position >= denominatorShown && item.placeholder != '#') {
            out += ' ';
        }
    }
    return true;
}

}  // namespace tabulon::numfmt
