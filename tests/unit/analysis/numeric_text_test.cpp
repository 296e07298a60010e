#include "analysis/numeric_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tabulon::analysis {
namespace {

TEST(IsNumericText, AcceptedForms) {
    const std::string numbers[] = {
        // decimal
        "0",
        "5",
        "007",
        "5.",
        ".5",
        "-0.25",
        "+3",
        "-.5",
        "1e5",
        "2.5E-3",
        "1E+2",
        "-1.e3",
        ".5e-1",
        // hexadecimal with a binary exponent
        "0x1p-2",
        "0x1.8P3",
        "0X1P0",
        "-0x1p3",
        "+0xA.8p1",
        "0x.8p1",
        "0x1.p1",
        "0xfFp+0",
        "0x0p99999999",
        // words
        "inf",
        "INF",
        "-Inf",
        "+inf",
        "infinity",
        "-Infinity",
        "+INFINITY",
        "nan",
        "NaN",
        "NAN",
        // underscores between digits, and after the prefix
        "1_000",
        "1_23.5e1_2",
        "0x_1p0",
        "0x1_fp1_0",
        "-1_0",
        "1.2_5",
        "0x1.f_fp0",
        // far below the smallest subnormal, or zero with a huge exponent: zero, still a number
        "1e-400",
        "-1e-400",
        "0e99999",
        "0e99999999999999999999",
        "1e-99999999999999999999",
        "0x1p-99999",
        "4.9e-324",
        // the largest finite value and just under the midpoint to infinity
        "1.7976931348623157e308",
        "0x1.fffffffffffffp1023",
        "0x1.fffffffffffff7p1023",
        "179769313486231580793728971405303415079934132710037826936173778980444968292764750946649017977587"
        "207096330286416692887910946555547851940402630657488671505820681908902000708383676273854845817711"
        "531764475730270069855571366959622842914819860834936475292719074168444365510704342711559699508093"
        "042880177904174497791",
        "0.000000000000000000000000000001e338",
    };
    for (const auto& text : numbers) EXPECT_TRUE(isNumericText(text)) << text;
}

TEST(IsNumericText, RejectedForms) {
    const std::string texts[] = {
        // not numbers at all, or surrounded by something
        "",
        " 5",
        "5 ",
        "abc",
        "12%",
        "1,234",
        "1,5",
        "$5",
        "5-",
        "1/2",
        "2024-01-01",
        "\t1",
        // lone signs and points, doubled parts
        ".",
        "+",
        "-",
        "+.",
        "1.2.3",
        "--1",
        "+-1",
        "1..2",
        // broken exponents
        "1e",
        "e5",
        "1e+",
        "1e-",
        "1E5.0",
        ".e1",
        "1e1e1",
        "1p3",
        // hexadecimal without the binary exponent, or without digits
        "0x1A",
        "0x10",
        "0x",
        "0xp1",
        "0x.p1",
        "0x1.8",
        "0x1e5",
        "0xg1p0",
        "0x1p",
        "0x1p0x",
        // words: longer, shorter, or a signed nan
        "infinite",
        "nano",
        "infin",
        "infinityy",
        "+nan",
        "-NaN",
        "na",
        "in",
        // underscores not between two digits
        "_1",
        "1_",
        "1__0",
        "1_.5",
        "1._5",
        "1e_5",
        "1_e5",
        "1e5_",
        "-_1",
        "_",
        "0x_p0",
        "0x1_p0",
        "0x__1p0",
        "0_x1p0",
        "0x_.8p0",
        "1e+_5",
        "_inf",
        "in_f",
        // rounding to infinity
        "1e309",
        "-1e309",
        "1e99999999999999999999",
        "0x1p1024",
        "-0x1p1024",
        "0x1.fffffffffffff8p1023",
        "1.7976931348623159e308",
        "179769313486231580793728971405303415079934132710037826936173778980444968292764750946649017977587"
        "207096330286416692887910946555547851940402630657488671505820681908902000708383676273854845817711"
        "531764475730270069855571366959622842914819860834936475292719074168444365510704342711559699508093"
        "042880177904174497792",
    };
    for (const auto& text : texts) EXPECT_FALSE(isNumericText(text)) << text;
}

}  // namespace
}  // namespace tabulon::analysis
