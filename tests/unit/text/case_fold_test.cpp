#include "text/case_fold.hpp"

#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "text/utf8.hpp"

namespace tabulon {
namespace {

std::string utf8(std::u32string_view codePoints) {
    std::string out;
    for (char32_t c : codePoints) text::appendUtf8(out, c);
    return out;
}

// Lines of CaseFolding.txt, statuses C and S, and code points it folds only fully or not at all.
TEST(CaseFold, FoldsAsTheCharacterDatabaseSays) {
    struct Case {
        char32_t from;
        char32_t to;
    } cases[] = {
        {U'A', U'a'},         {U'[', U'['},       {U'a', U'a'}, {0x212A, U'k'},  // KELVIN SIGN
        {0x212B, 0x00E5},                                                        // ANGSTROM SIGN
        {0x1F08, 0x1F00},                                                        // Greek Extended
        {0x1FBC, 0x1FB3},                          // status S: its full folding has two code points
        {0x03C2, 0x03C3},                          // final sigma
        {0x03F4, 0x03B8},                          // theta symbol
        {0x13F8, 0x13F0},                          // Cherokee small letters fold to the capitals
        {0xAB70, 0x13A0},     {0x10A0, 0x2D00},    // Georgian
        {0x1C90, 0x10D0},                          // Georgian Mtavruli
        {0x1E9E, 0x00DF},                          // capital sharp s, status S
        {0x2C00, 0x2C30},                          // Glagolitic
        {0x216B, 0x217B},                          // Roman numerals
        {0x24B6, 0x24D0},                          // circled letters
        {0xA7C0, 0xA7C1},     {0x10400, 0x10428},  // Deseret, beyond the first plane
        {0x16E40, 0x16E60},                        // Medefaidrin
        {0x1E900, 0x1E922},                        // Adlam
        {0x0101, 0x0101},                          // between the capitals of an alternating run
        {0x00DF, 0x00DF},                          // folds fully only
        {0x0130, 0x0130},                          // folds in Turkic use only
        {0x10FFFF, 0x10FFFF},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(foldCodePoint(c.from), c.to) << std::hex << unsigned(c.from);
        EXPECT_TRUE(equalFoldCase(utf8({&c.from, 1}), utf8({&c.to, 1}))) << std::hex << unsigned(c.from);
    }
    EXPECT_TRUE(equalFoldCase(utf8(U"\u212Aelvin"), "KELVIN"));
    EXPECT_EQ(foldCase(utf8(U"\u212Aelvin \u1F08\uAB70")), foldCase(utf8(U"kELVIN \u1F00\u13A0")));
}

// Every simple folding of the data file the generated table was made from.
TEST(CaseFold, AgreesWithEveryLineOfCaseFolding) {
    std::ifstream file("/usr/share/unicode/CaseFolding.txt");
    if (!file) GTEST_SKIP() << "CaseFolding.txt is not installed";
    int checked = 0;
    for (std::string line; std::getline(file, line);) {
        std::istringstream fields(line.substr(0, line.find('#')));
        std::string from, status, to;
        if (!std::getline(fields, from, ';') || !std::getline(fields, status, ';') || !std::getline(fields, to, ';'))
            continue;
        if (status != " C" && status != " S") continue;
        const auto code = static_cast<char32_t>(std::stoul(from, nullptr, 16));
        EXPECT_EQ(foldCodePoint(code), static_cast<char32_t>(std::stoul(to, nullptr, 16))) << from;
        EXPECT_EQ(foldCodePoint(foldCodePoint(code)), foldCodePoint(code)) << from;
        ++checked;
    }
    EXPECT_GT(checked, 1400);
}

}  // namespace
}  // namespace tabulon
