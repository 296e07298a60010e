/*
 * Runs checkSavePath over a table of paths and compares either the refusal text or the extension
 * and cleaned path it returns. Small helpers build paths of an exact byte length, so both sides of
 * the 207-byte limit are tried.
 */
#include "files/save_path.hpp"

#include <string>

#include <gtest/gtest.h>

namespace tabulon {
namespace {

constexpr std::string_view lengthText = "file path length exceeds maximum limit 207 characters";
constexpr std::string_view formatText = "unsupported workbook file format";

// A path of exactly n bytes ending in the given suffix.
std::string pathOfBytes(std::size_t n, std::string_view suffix) {
    // One slash, the filler and the suffix add up to n: for 207 and ".xlsx" that is 1 + 201 + 5. n
    // must exceed the suffix length, or the unsigned subtraction wraps around.
    return "/" + std::string(n - 1 - suffix.size(), 'a') + std::string(suffix);
}

std::string repeat(std::string_view unit, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += unit;
    return out;
}

// The extension keeps the caller's letter case. "/data/book.xlsx/" is refused although cleaning
// would drop its last slash. The two-byte rows straddle the limit: 1 + 200 + 6 is 207 and passes,
// while 1 + 202 + 5 is 208 and fails.
TEST(CheckSavePath, Table) {
    const struct {
        std::string path;
        std::string_view wantError;  // empty when accepted
        std::string_view wantExtension;
        std::string wantCleaned;
    } cases[] = {
        {"/data/book.xlsx", "", ".xlsx", "/data/book.xlsx"},
        {"/data/BOOK.XLSX", "", ".XLSX", "/data/BOOK.XLSX"},
        {"book.XlSm", "", ".XlSm", "book.XlSm"},
        {"t.xltx", "", ".xltx", "t.xltx"},
        {"t.xltm", "", ".xltm", "t.xltm"},
        {"a.xlam", "", ".xlam", "a.xlam"},
        {"/data//x/../b.xlsx", "", ".xlsx", "/data/b.xlsx"},
        {"./out/./b.xlsx", "", ".xlsx", "out/b.xlsx"},
        {"/data/.xlsx", "", ".xlsx", "/data/.xlsx"},
        {"/data/a.b.xlsx", "", ".xlsx", "/data/a.b.xlsx"},
        {"/data/book.csv", formatText, "", ""},
        {"/data/book", formatText, "", ""},
        {"/data.xlsx/book", formatText, "", ""},
        {"/data/book.xlsx/", formatText, "", ""},
        {"/data/book.xls", formatText, "", ""},
        {"/data/book.xlsx.zip", formatText, "", ""},
        {"/data/book.xlsxx", formatText, "", ""},
        {"", formatText, "", ""},
        {pathOfBytes(207, ".xlsx"), "", ".xlsx", pathOfBytes(207, ".xlsx")},
        {pathOfBytes(208, ".xlsx"), lengthText, "", ""},
        {pathOfBytes(208, ".csv"), lengthText, "", ""},  // length is checked first
        // Bytes count, not characters: "é" is two bytes.
        {"/" + repeat("\u00e9", 100) + "x.xlsx", "", ".xlsx", "/" + repeat("\u00e9", 100) + "x.xlsx"},
        {"/" + repeat("\u00e9", 101) + ".xlsx", lengthText, "", ""},
    };
    for (const auto& c : cases) {
        const Result<SaveTarget> got = checkSavePath(c.path);
        if (c.wantError.empty()) {
            // ASSERT, because the lines below read the value, which exists only on success.
            ASSERT_TRUE(got.ok()) << c.path << ": " << got.error();
            EXPECT_EQ(got->extension, c.wantExtension) << c.path;
            EXPECT_EQ(got->cleanedPath, c.wantCleaned) << c.path;
        } else {
            ASSERT_FALSE(got.ok()) << c.path;
            EXPECT_EQ(got.error(), c.wantError) << c.path;
        }
    }
}

}  // namespace
}  // namespace tabulon
