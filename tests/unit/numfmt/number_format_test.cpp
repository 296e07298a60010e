/*
 * Checks how cell values are turned into display text by number formats. Rows from two data files
 * and from a list in the code go through the same path: the format is resolved to a code, the
 * stored text is normalized and parsed, and the compiled format renders it for the chosen date
 * system. Mismatches are gathered and reported together. Separate tests cover the recognition of
 * General codes, the built-in codes, the normalizing of number text, and a quick decimal parser
 * that must agree with the full one.
 */
#include "numfmt/number_format.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <limits>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace tabulon::numfmt {
namespace {

// One row of a table. The value is kept as stored text, since rendering depends on that text as
// well as on the number parsed from it; the line number serves failure messages.
struct Case {
    int line;
    std::string format;
    std::string value;
    bool date1904;
    std::string expected;
};

// Empty fields are kept, so a line with three tabs always gives four fields. A row whose expected
// text is empty depends on this.
std::vector<std::string> splitTabs(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1) {
        fields.push_back(line.substr(start, tab - start));
    }
    fields.push_back(line.substr(start));
    return fields;
}

// Skips the heading in the first line and any blank lines. A file that cannot be opened gives an
// empty list and no error, which is why callers check the number of rows.
std::vector<Case> readCases(const std::string& path) {
    std::ifstream in(path);
    std::vector<Case> cases;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (number == 1 || line.empty()) continue;
        // Reading a line strips the newline but not a carriage return before it, which would
        // otherwise end up in the expected text.
        if (line.back() == '\r') line.pop_back();
        auto f = splitTabs(line);
        if (f.size() != 4) {
            // A malformed row fails the test but does not stop the reading, so the remaining rows
            // are still checked.
            ADD_FAILURE() << path << ":" << number << ": expected 4 fields, got " << f.size();
            continue;
        }
        cases.push_back({number, f[0], f[1], f[2] == "1", f[3]});
    }
    return cases;
}

// Rendered into a buffer that holds something already, which the text must replace.
std::string rendered(const NumberFormat& format, std::string_view text, bool isNumber, double value, bool date1904) {
    std::string out = "left over";
    format.render(text, isNumber, value, date1904, out);
    return out;
}

// A cell as the reading side hands it over: its General text, and its number when it is one.
std::string renderCell(std::string_view code, const std::string& stored, bool date1904) {
    auto general = normalizeNumberText(stored);
    double value = 0;
    // The number comes from the stored text and not from the normalized one, which keeps at most
    // 15 significant digits: "0.30000000000000004" displays as "0.3" in General, but the format
    // still gets the full value.
    if (general) std::from_chars(stored.data(), stored.data() + stored.size(), value);
    return rendered(NumberFormat::compile(code), general ? *general : stored, general.has_value(), value, date1904);
}

std::string codeOf(const std::string& format) {
    // The table may name a built-in format by its id: the 8 characters of "builtin:" are cut off,
    // so "builtin:14" becomes "m/d/yyyy". Other text is taken as the code itself.
    if (!format.starts_with("builtin:")) return format;
    std::string code(builtinFormatCode(std::stoi(format.substr(8))));
    return code.empty() ? "General" : code;  // no built-in code: the cell keeps its General text
}

void expectRows(const std::vector<Case>& cases, const std::string& source) {
    // Mismatches are collected and reported in a single failure, so one run shows every bad row
    // with its source and line.
    std::ostringstream mismatches;
    int failed = 0;
    for (const Case& c : cases) {
        std::string actual = renderCell(codeOf(c.format), c.value, c.date1904);
        if (actual != c.expected) {
            ++failed;
            mismatches << source << ":" << c.line << "  [" << c.format << "] " << c.value
                       << (c.date1904 ? " (1904)" : "") << "\n    expected [" << c.expected << "]\n    actual   ["
                       << actual << "]\n";
        }
    }
    EXPECT_EQ(failed, 0) << mismatches.str();
}

TEST(NumberFormat, CaseTable) {
    auto cases = readCases(TABULON_DATA_DIR "/numfmt-cases.tsv");
    ASSERT_FALSE(cases.empty());
    expectRows(cases, "numfmt-cases.tsv");
}

// The desktop application's own TEXT(value, format) results, cached in the corpus's two 1904
// oracle workbooks (extracted by scripts/extract-text-oracle).
TEST(NumberFormat, DesktopTextOracle) {
    auto cases = readCases(TABULON_DATA_DIR "/numfmt-oracle-1904.tsv");
    // A lower bound on the rows keeps a cut or missing table from passing unnoticed.
    ASSERT_GT(cases.size(), 300u);
    expectRows(cases, "numfmt-oracle-1904.tsv");
}

// Faults the shared table does not reach: carries, limits, system tags, and values no date can show.
TEST(NumberFormat, FurtherCases) {
    // Some rows turn on a carry: 9.96 with one decimal rounds to 10.0 and so becomes 1.0E+1, and
    // 0.99 in eighths rounds to 8/8, which becomes 1 with blanks where the fraction was. The last
    // day that can be shown is 9999-12-31, serial 2958465, or 2957003 when counting from 1904, as
    // the two systems lie 1462 days apart. One past either falls back to the plain number. Serial
    // 60 is the 29 February 1900 that spreadsheets count although it never existed.
    std::vector<Case> cases = {
        {__LINE__, "#,##0 ?/?", "1234567.5", false, "1,234,567 1/2"},
        {__LINE__, "# ?/8", "0.99", false, "1    "},
        {__LINE__, "?/?", "1E+20", false, "1E+20"},
        {__LINE__, "0.0E+0", "9.96", false, "1.0E+1"},
        {__LINE__, "##0.0E+0", "0.000123", false, "123.0E-6"},
        {__LINE__, "0.00E+00", "1E-100", false, "1.00E-100"},
        {__LINE__, "0.00", "1E+20", false, "100000000000000000000.00"},
        {__LINE__, "0.###", "1.5", false, "1.5"},
        {__LINE__, "#.##", "5", false, "5."},
        {__LINE__, ".00", "5", false, "5.00"},
        {__LINE__, "0,000", "5", false, "0,005"},
        {__LINE__, "0%%", "0.5", false, "5000%%"},
        {__LINE__, "0" + std::string(200, '%'), "5", false, "5"},
        {__LINE__, "0.00;@", "-5", false, "-5.00"},
        {__LINE__, "0;0;0;0;0", "5", false, "5"},
        {__LINE__, "\"abc", "5", false, "abc"},
        {__LINE__, "", "-5", false, "-5"},
        {__LINE__, "yyyy-mm-dd", "-1", false, "-1"},
        {__LINE__, "[h]:mm", "-1", false, "-1"},
        {__LINE__, "yyyy-mm-dd", "-1", true, "-1904-01-02"},
        {__LINE__, "yyyy-mm-dd", "2958466", false, "2958466"},
        {__LINE__, "yyyy-mm-dd", "2957004", true, "2957004"},
        {__LINE__, "yyyy-mm-dd", "0", false, "1900-01-00"},
        {__LINE__, "d mmm mmmmmm", "60", false, "29 Feb February"},
        {__LINE__, "h:mm:ss.00", "0.123456789", false, "2:57:46.67"},
        {__LINE__, "h a/p", "0.75", false, "6 p"},
        {__LINE__, "[$-F800]dddd\\,\\ mmmm\\ dd\\,\\ yyyy", "45000", false, "Wednesday, March 15, 2023"},
        {__LINE__, "[$-x-sysdate]dddd", "45000", false, "Wednesday, March 15, 2023"},
        {__LINE__, "[$-x-systime]h:mm:ss AM/PM", "0.25", false, "6:00:00 AM"},
        // Native digits named by the top byte of a locale tag; the layout stays that of en-US.
        {__LINE__, "[$-3000401]0", "123", false, "\u06F1\u06F2\u06F3"},
        {__LINE__, "[$-2000401]#,##0.00", "-1234.5", false, "-\u0661,\u0662\u0663\u0664.\u0665\u0660"},
        {__LINE__, "[$-4000439]0%", "0.5", false, "\u096B\u0966%"},
        {__LINE__, "[$-2000401]General", "12.5", false, "\u0661\u0662.\u0665"},
        {__LINE__, "[$-D00041E]d/m/yyyy", "45000", false, "\u0E51\u0E55/\u0E53/\u0E52\u0E50\u0E52\u0E53"},
        {__LINE__, "[$-D00041E]0;;;@", "12 apples", false, "12 apples"},
        {__LINE__, "[$-1000401]0", "123", false, "123"},
        {__LINE__, "[$-11000000]0", "123", false, "123"},
        {__LINE__, "[$-14000000]0", "123", false, "123"},
        // A denominator of '0' placeholders is padded with zeros on the left.
        {__LINE__, "# ?/00", "2.5", false, "2 1/02"},
    };
    // Each row carries its own source line, so a mismatch points straight at the row in the list
    // above.
    expectRows(cases, "number_format_test.cpp");
}

TEST(NumberFormat, GeneralCodes) {
    // Letter case does not matter, and neither an empty code nor a color alone changes the text. A
    // second section or a literal, as in the next loop, makes the format count as more than
    // General.
    for (std::string_view code : {"", "General", "GENERAL", "[Red]"}) {
        EXPECT_TRUE(NumberFormat::compile(code).isGeneral()) << code;
    }
    for (std::string_view code : {"0", "General;-General", "General\" x\"", "@"}) {
        EXPECT_FALSE(NumberFormat::compile(code).isGeneral()) << code;
    }
}

TEST(NumberFormat, NonFiniteValuesKeepTheirText) {
    NumberFormat format = NumberFormat::compile("#,##0.00");
    // The text passed in is returned as it stands, so a placeholder is enough to show that the
    // value was not formatted.
    EXPECT_EQ(rendered(format, "x", true, std::numeric_limits<double>::quiet_NaN(), false), "x");
    EXPECT_EQ(rendered(format, "y", true, -std::numeric_limits<double>::infinity(), false), "y");
}

TEST(NumberFormat, BuiltinCodes) {
    EXPECT_EQ(builtinFormatCode(0), "General");
    EXPECT_EQ(builtinFormatCode(14), "m/d/yyyy");
    EXPECT_EQ(builtinFormatCode(22), "m/d/yyyy h:mm");
    EXPECT_EQ(builtinFormatCode(49), "@");
    // Ids without a built-in code give empty text, which the helper for the tables turns into
    // General. Custom formats start at 164.
    for (int id : {-1, 23, 36, 50, 164}) EXPECT_EQ(builtinFormatCode(id), "") << id;
}

TEST(NormalizeNumberText, Table) {
    struct Row {
        std::string_view stored;
        std::optional<std::string> expected;
    };
    // Accepted numbers are cut to 15 significant digits, which can carry: 99999999999999.99
    // becomes 100000000000000. Anything that is not wholly a decimal number gives no value,
    // including surrounding spaces, hexadecimal, "inf" and numbers too large for a double.
    const Row rows[] = {
        {"1234.5", "1234.5"},
        {"2.50", "2.5"},
        {"0.30000000000000004", "0.3"},
        {"1000000000000000", "1E+15"},
        {"123456789012345678", "1.23456789012346E+17"},
        {"123456789012345", "123456789012345"},
        {"-123456789012345", "-123456789012345"},
        {"0.00001", "0.00001"},
        {"0.000012345678901234", "1.2345678901234E-05"},
        {"1E+100", "1E+100"},
        {"1e3", "1000"},
        {"+7", "7"},
        {"-0", "0"},
        {".5", "0.5"},
        {"5.", "5"},
        {"-0.0000001", "-0.0000001"},
        {"99999999999999.99", "100000000000000"},
        {"1_000", std::nullopt},
        {"", std::nullopt},
        {"abc", std::nullopt},
        {"1.2.3", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"1e", std::nullopt},
        {"e5", std::nullopt},
        {".", std::nullopt},
        {"0x10", std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
        {"1e400", std::nullopt},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(normalizeNumberText(row.stored), row.expected) << "[" << row.stored << "]";
    }
}

// The quick value of plain decimals must be the full parse's, to the last bit; texts it does not
// take are left to the full parse.
TEST(ShortDecimalValue, AgreesWithTheFullParse) {
    // The fixed seed makes each run test the same texts, so a failure can be repeated.
    std::mt19937_64 random(7);
    auto digits = [&](std::size_t count) {
        std::string text;
        for (std::size_t i = 0; i < count; ++i) text += static_cast<char>('0' + random() % 10);
        return text;
    };
    std::size_t taken = 0;
    for (int i = 0; i < 200000; ++i) {
        std::string text = random() % 4 == 0 ? "-" : "";
        text += digits(1 + random() % 12);
        // About three quarters of the texts get a fraction. With up to 12 + 14 digits, some are
        // longer than the quick parser takes, and those are skipped below.
        if (random() % 4 != 0) {
            text += '.';
            text += digits(1 + random() % 14);
        }
        double full = 0;
        std::from_chars(text.data(), text.data() + text.size(), full);
        if (std::optional<double> quick = shortDecimalValue(text)) {
            ++taken;
            // Comparing bits instead of values also tells -0.0 from 0.0, which compare equal as
            // doubles.
            ASSERT_EQ(std::bit_cast<std::uint64_t>(*quick), std::bit_cast<std::uint64_t>(full)) << text;
        }
    }
    // Without this bound, a quick parser that declined everything would pass the loop above.
    EXPECT_GT(taken, 100000u);
    for (const char* other : {"", "-", ".5", "1.", "1e5", "+1", "1234567890123456", "0.00000000000000000000001", "12a"})
        EXPECT_FALSE(shortDecimalValue(other)) << other;
    EXPECT_EQ(shortDecimalValue("000123.4500"), 123.45);
}

}  // namespace
}  // namespace tabulon::numfmt
