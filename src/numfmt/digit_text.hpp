#pragma once
// The digits of whole numbers and their placement on right-aligned placeholders, shared by the
// renderers of plain numbers and of fractions.
#include <string>
#include <string_view>

#include "numfmt/format_section.hpp"

namespace tabulon::numfmt {

constexpr int maxIntegerDigits = 400;

// Digits of a whole number, most significant first, without leading zeros (empty for zero).
struct DigitText {
    char digits[maxIntegerDigits + 1];
    int length = 0;

    std::string_view view() const { return {digits, static_cast<size_t>(length)}; }
};

void integerDigitsOf(unsigned long long n, DigitText& text);

// One placeholder of a right-aligned digit group; the leftmost one also takes the digits that have no
// placeholder of their own.
void appendAligned(const Item& item, int placeholders, std::string_view digits, bool grouping, std::string& out);

bool renderFraction(const Section& s, std::string_view literals, double value, std::string& out);

}  // namespace tabulon::numfmt
