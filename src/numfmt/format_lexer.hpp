#pragma once
// Splitting a format code into sections and a section into tokens.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "numfmt/format_section.hpp"

namespace tabulon::numfmt {

enum class TokenKind : uint8_t {
    Literal,  // text already decoded into the literal pool
    Digits,   // unquoted digits 1-9: literal, or a fixed denominator
    Zero,
    Hash,
    Question,
    Point,
    Comma,
    Percent,
    Slash,
    Exponent,  // E+ or E-
    General,
    At,
    DateLetter,  // y m d h s (letter lower-cased, run length in `count`)
    Elapsed,     // [h] [mm] [ss]...
    AmPm,        // AM/PM
    AOrP,        // A/P, `letter` keeps the case written
};

struct Token {
    TokenKind kind = TokenKind::Literal;
    char letter = 0;
    bool plus = false;
    uint32_t count = 1;
    uint32_t offset = 0;  // Literal and Digits: bytes in the literal pool
    uint32_t length = 0;
    std::string_view source;  // the code text of the token, for use as a literal
};

struct LexedSection {
    std::vector<Token> tokens;
    Condition condition;
    char32_t nativeZero = 0;  // see Section::nativeZero
};

// Sections separated by ';' outside quotes, escapes and brackets.
std::vector<std::string_view> splitSections(std::string_view code);

// A section written as a system date or time tag stands for the en-US system format; empty otherwise.
std::string_view systemFormatOf(std::string_view section);

LexedSection lexSection(std::string_view section, std::string& pool);

}  // namespace tabulon::numfmt
