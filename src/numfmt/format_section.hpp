#pragma once
// The compiled form of a number-format code: up to four sections, each a list of items.
#include <cstdint>
#include <string>
#include <vector>

namespace tabulon::numfmt {

enum class SectionKind : uint8_t {
    Number,      // digits with an optional decimal point (also a section of literals only)
    Scientific,  // mantissa, E+ / E-, exponent digits
    Fraction,    // optional whole part, numerator / denominator
    Date,        // date and time parts
    General,     // the General text with literals around it
    Text,        // @ with literals around it
};

enum class ItemKind : uint8_t {
    Literal,
    Digit,  // placeholder '0', '#' or '?' of `part`
    Point,
    ExponentMark,  // "E" and the exponent's sign
    FractionBar,
    General,
    Text,
    DatePart,
    AmPm,
};

enum class DigitPart : uint8_t { Integer, Decimals, Exponent, Numerator, Denominator };

// Where a literal of a fraction section stands: the literals from the one after the whole part to
// the denominator go with the fraction and vanish (or turn to spaces) along with it.
enum class FractionZone : uint8_t { Outside, Separator, Inside };

// Bits of Section::placeholders, per DigitPart.
constexpr uint8_t hasZero = 1, hasQuestion = 2;

enum class DateField : uint8_t {
    Year,
    Month,
    Day,
    Hour,
    Minute,
    Second,
    SubSecond,
    ElapsedHours,
    ElapsedMinutes,
    ElapsedSeconds
};

struct Item {
    ItemKind kind = ItemKind::Literal;
    char placeholder = 0;  // Digit: '0', '#' or '?'; AmPm: 'F' for AM/PM, 'A' or 'a' for A/P as written
    DigitPart part = DigitPart::Integer;
    DateField field = DateField::Year;
    FractionZone zone = FractionZone::Outside;  // Literal of a fraction section
    uint8_t width = 0;      // DatePart: letters written (SubSecond: decimals); ExponentMark: 1 when '+'
    uint16_t position = 0;  // Digit: place counted from the units (Integer...) or from the left (Decimals)
    uint32_t offset = 0;    // Literal: bytes in CompiledFormat::literals
    uint32_t length = 0;
};

enum class CompareOp : uint8_t { None, Less, LessEqual, Greater, GreaterEqual, Equal, NotEqual };

struct Condition {
    CompareOp op = CompareOp::None;
    double operand = 0;

    bool present() const { return op != CompareOp::None; }
    bool matches(double value) const;
    bool onlyNonPositive() const;  // the section shows the magnitude of values it alone admits
};

struct Section {
    SectionKind kind = SectionKind::Number;
    Condition condition;
    std::vector<Item> items;
    bool grouping = false;  // thousands separators
    int scalePower = 0;     // +2 per percent sign, -3 per scaling comma
    int integerDigits = 0;  // placeholders of the integer part (mantissa, whole part)
    int decimalDigits = 0;
    int exponentDigits = 0;
    int numeratorDigits = 0;
    int denominatorDigits = 0;
    int fixedDenominator = 0;         // a denominator written as a number
    int denominatorZeros = 0;         // '0' placeholders of the denominator: it is padded to that many digits
    int subSecondDigits = 0;          // precision the time is rounded to
    std::string decimalPlaceholders;  // '0', '#' or '?' of each decimal place, left to right
    uint8_t placeholders[5] = {};     // hasZero | hasQuestion of each DigitPart
    char32_t nativeZero = 0;          // digit zero of the native digits a locale tag asks for; 0 for ASCII
    bool twelveHour = false;
    bool hasDateFields = false;  // year, month or day: the value must be a valid date
    bool empty = false;          // nothing written in the section
};

struct CompiledFormat {
    std::vector<Section> sections;
    std::string literals;
    bool general = false;
    bool unusable = false;   // a code that renders as General
    int textSection = -1;    // section used for text cells
    int numberSections = 0;  // sections used for numbers
};

CompiledFormat compileFormat(std::string_view code);

// Append the magnitude `value` (not negative) under a Number, Scientific or Fraction section, or a Date
// section; false when the section cannot show it.
bool renderNumeric(const Section& section, std::string_view literals, double value, std::string& out);
bool renderDate(const Section& section, std::string_view literals, double value, bool date1904, std::string& out);

}  // namespace tabulon::numfmt
