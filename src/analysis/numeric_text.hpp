#pragma once
#include <string_view>

namespace tabulon::analysis {

// Whether a cell's display text, whole and untrimmed, reads as a floating-point number:
// decimal (5, .5, -2.5E-3), hexadecimal with a binary exponent (0x1.8p3), inf, infinity or
// nan, with underscores allowed between digits. A value that would round to infinity is text;
// one that underflows to zero is a number.
bool isNumericText(std::string_view text);

}  // namespace tabulon::analysis
