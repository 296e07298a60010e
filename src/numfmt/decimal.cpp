/*
 * Turns a double into up to 15 decimal digits and rounds on those digits instead of on the binary
 * value. 1.005 becomes the digits 1005, so two decimals give 1.01 although the double lies
 * slightly below 1.005.
 */
#include "numfmt/decimal.hpp"

#include <charconv>
#include <cmath>

namespace tabulon::numfmt {

Decimal Decimal::of(double magnitude) {
    Decimal d;
    // Zero, negative, NaN and infinite input all give the value zero.
    if (!(magnitude > 0) || !std::isfinite(magnitude)) return d;
    char buf[40];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific, 14);
    if (ec != std::errc()) return d;
    // "d.dddddddddddddde±XX"
    const char* p = buf;
    d.digits[d.count++] = *p++;
    if (*p == '.') ++p;
    while (p < end && *p != 'e') d.digits[d.count++] = *p++;
    ++p;
    bool negative = *p == '-';
    ++p;
    int e = 0;
    while (p < end) e = e * 10 + (*p++ - '0');
    d.exponent = negative ? -e : e;
    d.trimZeros();
    return d;
}

char Decimal::digitAt(int power) const {
    int index = exponent - power;
    return index >= 0 && index < count ? digits[index] : '0';
}

void Decimal::roundToDecimals(int decimals) { keepDigits(exponent + decimals + 1); }

// A negative count means the value is below half a unit of the last place kept, so it becomes
// zero. With 0, the first digit still decides: 0.6 to no decimals becomes 1.
void Decimal::keepDigits(int keep) {
    if (keep >= count) return;
    if (keep < 0) {
        count = 0;
        return;
    }
    bool up = digits[keep] >= '5';
    count = keep;
    if (up) {
        int i = keep - 1;
        while (i >= 0 && digits[i] == '9') --i;
        if (i < 0) {
            // All nines (or nothing kept): the value becomes one unit of the next power.
            digits[0] = '1';
            count = 1;
            exponent += 1;
            return;
        }
        ++digits[i];
        // The nines passed over would turn into zeros, so they are dropped.
        count = i + 1;
    }
    trimZeros();
}

void Decimal::trimZeros() {
    while (count > 0 && digits[count - 1] == '0') --count;
}

}  // namespace tabulon::numfmt
