/*
 * Checks how typed cell text becomes a value with the number format to show it in. readTypedEntry
 * returns an optional: filled for numbers, dates, times and error literals, empty when the text
 * has to stay text. Dates and times are numbers as well, with days as the whole part and the time
 * of day as the fraction, told apart by the date and time flags. The rejected texts mark how
 * strict the accepted forms are.
 */
#include "api/typed_entry.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace tabulon {
namespace {

// Serials count days, so 14:30 is 14.5 * hour, about 0.604.
constexpr double hour = 1.0 / 24;

TEST(ReadTypedEntry, NumbersWithTheFormatTheyShowWith) {
    struct Case {
        const char* text;
        double value;
        // -1 when no built-in format is expected; code then holds a custom format, or is empty for
        // a plain number.
        int builtin;
        const char* code;
    } cases[] = {
        {"31", 31, -1, ""},
        {"  -12.5 ", -12.5, -1, ""},
        {"1e3", 1000, -1, ""},
        {".5", 0.5, -1, ""},
        {"(5)", -5, -1, ""},
        {"-0", 0, -1, ""},
        {"1,234", 1234, 3, ""},
        {"-1,234.50", -1234.5, 4, ""},
        {"(1,234)", -1234, 3, ""},
        {"12%", 0.12, 9, ""},
        {"-2.5%", -0.025, 10, ""},
        {"$5", 5, -1, "\"$\"#,##0"},
        {"$1,234.50", 1234.5, -1, "\"$\"#,##0.00"},
        {"-$5", -5, -1, "\"$\"#,##0"},
        {"$-5", -5, -1, "\"$\"#,##0"},
        {"($1,234.50)", -1234.5, -1, "\"$\"#,##0.00"},
        {"$ (1.20)", -1.2, -1, "\"$\" #,##0.00"},
        {"1,234.50 \xE2\x82\xAC", 1234.5, -1, "#,##0.00 \"\xE2\x82\xAC\""},
        {"5\xE2\x82\xAC", 5, -1, "#,##0\"\xE2\x82\xAC\""},
        {"\xC2\xA3"
         "7.25",
         7.25, -1, "\"\xC2\xA3\"#,##0.00"},
        {"\xC2\xA5 300", 300, -1, "\"\xC2\xA5\" #,##0"},
    };
    for (const Case& c : cases) {
        std::optional<TypedEntry> entry = readTypedEntry(c.text);
        ASSERT_TRUE(entry) << c.text;
        EXPECT_EQ(entry->kind, TypedEntry::Kind::Number) << c.text;
        EXPECT_DOUBLE_EQ(entry->value, c.value) << c.text;
        // EXPECT_DOUBLE_EQ takes -0 and 0 as equal, so the sign of a zero is checked apart; the
        // text -0 must give plain 0.
        EXPECT_FALSE(std::signbit(entry->value) && entry->value == 0) << c.text;
        EXPECT_EQ(entry->builtinFormat, c.builtin) << c.text;
        EXPECT_EQ(entry->formatCode, c.code) << c.text;
        EXPECT_FALSE(entry->date || entry->time) << c.text;
    }
}

// Serial 1 is 1/1/1900, so 2/28 is 31 + 28 = 59; 60 goes to 2/29, a day the real calendar lacks in
// that year, and 3/1 becomes 61.
TEST(ReadTypedEntry, DatesAndTimesAsSerialsOfThe1900System) {
    struct Case {
        const char* text;
        double value;
        int builtin;
        bool date, time;
    } cases[] = {
        {"1/15/2024", 45306, 14, true, false},
        {"1/15/24", 45306, 14, true, false},
        {"12/31/99", 36525, 14, true, false},  // two-digit years from 30 are of the last century
        {"2024-01-15", 45306, 14, true, false},
        {"1/1/1900", 1, 14, true, false},
        {"2/28/1900", 59, 14, true, false},
        {"2/29/1900", 60, 14, true, false},  // the day the 1900 system counts
        {"3/1/1900", 61, 14, true, false},
        {"1/15/2024 14:30", 45306 + 14.5 * hour, 22, true, true},
        {"1/15/2024 2:30 PM", 45306 + 14.5 * hour, 22, true, true},
        {"2024-01-15T06:00:00Z", 45306.25, 22, true, true},
        {"12:30 PM", 12.5 * hour, 18, false, true},
        {"12:30 am", 0.5 * hour, 18, false, true},
        {"1:05:30 PM", (13 + 5.5 / 60) * hour, 19, false, true},
        {"14:30", 14.5 * hour, 20, false, true},
        {"0:00:01.5", 1.5 / 86400, 21, false, true},
        {"36:00", 1.5, 46, false, true},  // a span past a day
        {"1000:00:30", 1000 * hour + 30.0 / 86400, 46, false, true},
    };
    for (const Case& c : cases) {
        std::optional<TypedEntry> entry = readTypedEntry(c.text);
        ASSERT_TRUE(entry) << c.text;
        // The tolerance is in days: 1e-9 is under a tenth of a millisecond, room for rounding in
        // fractions such as 1.5 / 86400.
        EXPECT_NEAR(entry->value, c.value, 1e-9) << c.text;
        EXPECT_EQ(entry->builtinFormat, c.builtin) << c.text;
        EXPECT_EQ(entry->date, c.date) << c.text;
        EXPECT_EQ(entry->time, c.time) << c.text;
    }
}

TEST(ReadTypedEntry, ErrorLiteralsInTheirStoredSpelling) {
    // Spelling out the first pair fixes the element type, which lets the others be bare braces.
    for (auto [text, stored] : {std::pair{"#DIV/0!", "#DIV/0!"}, {"#n/a", "#N/A"}, {" #NAME? ", "#NAME?"}}) {
        std::optional<TypedEntry> entry = readTypedEntry(text);
        ASSERT_TRUE(entry) << text;
        EXPECT_EQ(entry->kind, TypedEntry::Kind::Error);
        EXPECT_EQ(entry->error, stored);
    }
}

// Near misses of accepted forms: 1,23 has a short group, (-5) a sign inside the parentheses,
// 1/15/202 a three-digit year. 13:00 PM fails on its hour, although 36:00 without a suffix is a
// valid span.
TEST(ReadTypedEntry, AnythingElseStaysText) {
    for (const char* text :
         {"",         "  ",        "abc",       "1,23",      "12,3456",         ",123",   "1.",        "-",
          "$",        "%",         "(-5)",      "((5))",     "($(5))",          "$-(5)",  "5$%",       "$5%",
          "1,234e3",  "13/1/2024", "2/30/2024", "2/29/1899", "1/15/202",        "1/15",   "15-Jan-24", "12:60",
          "13:00 PM", "0:30 AM",   "12:3",      "12:30 XM",  "1/15/2024 25:00", "#SPILL", "#DIV/0",    "1 1/2",
          "0x10",     "inf",       "nan"}) {
        EXPECT_FALSE(readTypedEntry(text)) << text;
    }
}

}  // namespace
}  // namespace tabulon
