#pragma once
// A non-negative number as at most 15 significant decimal digits: the precision a spreadsheet shows,
// and the base on which it rounds (half away from zero on the decimal value, not the binary one).
#include <cstdint>

namespace tabulon::numfmt {

struct Decimal {
    char digits[16] = {};  // significant digits '0'..'9', no leading or trailing zeros
    int count = 0;         // 0 means the value zero
    int exponent = 0;      // power of ten of digits[0]

    static Decimal of(double magnitude);

    bool isZero() const { return count == 0; }
    char digitAt(int power) const;  // the digit standing at 10^power ('0' outside the digits)

    // Round half away from zero so that no digit below 10^-decimals remains.
    void roundToDecimals(int decimals);

private:
    void keepDigits(int keep);  // keep that many leading digits, rounding the rest away
    void trimZeros();
};

}  // namespace tabulon::numfmt
