/*
 * Checks how sheet names are compared without regard to case, and which error a proposed name
 * gets. Names are UTF-8, so the cases cover letters of several scripts and bytes that are not
 * valid UTF-8.
 */
#include "workbook/sheet_names.hpp"
#include "text/case_fold.hpp"

#include <gtest/gtest.h>

namespace tabulon {
namespace {

// A lone byte FF equals itself but not the letter U+00FF, stored as C3 BF, so a broken byte is not
// taken for a Latin-1 letter.
TEST(SheetNames, MatchWithoutRegardToCase) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    } cases[] = {
        {"Sheet1", "SHEET1", true},
        {"Sheet1", "Sheet2", false},
        {"Sheet1", "Sheet1 ", false},
        {"\xC3\x84rger", "\xC3\xA4RGER", true},                                              // Ärger
        {"\xCE\xA3\xCE\xA5\xCE\x9D", "\xCF\x83\xCF\x85\xCE\xBD", true},                      // ΣΥΝ / συν
        {"\xCF\x82", "\xCE\xA3", true},                                                      // final sigma
        {"\xD0\x9B\xD0\xB8\xD1\x81\xD1\x82 1", "\xD0\xBB\xD0\x98\xD0\xA1\xD0\xA2 1", true},  // Лист 1
        {"\xD0\x81", "\xD1\x91", true},                                                      // Ё ё
        {"\xC4\x80", "\xC4\x81", true},                                                      // Ā ā
        {"\xC4\x81", "\xC4\x82", false},
        {"\xC3\x9F", "ss", false},  // simple folding only
        {"\xFF", "\xFF", true},
        {"\xFF", "\xC3\xBF", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(equalFoldCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
        // Folded names must be equal exactly when the direct comparison says so, or a lookup by
        // folded name would disagree with it.
        EXPECT_EQ(foldCase(c.a) == foldCase(c.b), c.equal) << c.a << " / " << c.b;
    }
}

TEST(SheetNames, RulesInOrder) {
    std::string longName(32, 'x');
    // Breaks two rules at once, with 32 characters and a leading quote; the length is the one
    // reported.
    std::string longApostrophe = "'" + std::string(31, 'x');
    std::string thirtyOneWide;
    for (int i = 0; i < 31; ++i) thirtyOneWide += "\xE6\x97\xA5";  // 31 code points, 93 bytes
    struct Case {
        std::string name;
        const char* error;
    } cases[] = {
        {"", "the sheet name can not be blank"},
        {longName, "the sheet name length exceeds the 31 characters limit"},
        {longApostrophe, "the sheet name length exceeds the 31 characters limit"},
        {"'quoted", "the first or last character of the sheet name can not be a single quote"},
        {"quoted'", "the first or last character of the sheet name can not be a single quote"},
        {"a/b", "the sheet can not contain any of the characters :\\/?*[or]"},
        {"a[1]", "the sheet can not contain any of the characters :\\/?*[or]"},
        {"it's fine", ""},
        {thirtyOneWide, ""},
    };
    // An accepted name gives an empty error text, so valid and invalid names share one comparison.
    for (const Case& c : cases) EXPECT_EQ(checkSheetName(c.name).error(), c.error) << c.name;
}

}  // namespace
}  // namespace tabulon
