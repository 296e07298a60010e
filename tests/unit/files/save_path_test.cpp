#include "files/save_path.hpp"

#include <string>

#include <gtest/gtest.h>

namespace tabulon {
namespace {

constexpr std::string_view xlsxType = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml";
constexpr std::string_view lengthText = "file path length exceeds maximum limit 207 characters";
constexpr std::string_view formatText = "unsupported workbook file format";

// A path of exactly n bytes ending in the given suffix.
std::string pathOfBytes(std::size_t n, std::string_view suffix) {
    return "/" + std::string(n - 1 - suffix.size(), 'a') + std::string(suffix);
}

std::string repeat(std::string_view unit, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += unit;
    return out;
}

TEST(CheckSavePath, Table) {
    const struct {
        std::string path;
        std::string_view wantError;  // empty when accepted
        std::string_view wantContentType;
        std::string wantCleaned;
    } cases[] = {
        {"/data/book.xlsx", "", xlsxType, "/data/book.xlsx"},
        {"/data/BOOK.XLSX", "", xlsxType, "/data/BOOK.XLSX"},
        {"book.XlSm", "", "application/vnd.ms-excel.sheet.macroEnabled.main+xml", "book.XlSm"},
        {"t.xltx", "", "application/vnd.openxmlformats-officedocument.spreadsheetml.template.main+xml", "t.xltx"},
        {"t.xltm", "", "application/vnd.ms-excel.template.macroEnabled.main+xml", "t.xltm"},
        {"a.xlam", "", "application/vnd.ms-excel.addin.macroEnabled.main+xml", "a.xlam"},
        {"/data//x/../b.xlsx", "", xlsxType, "/data/b.xlsx"},
        {"./out/./b.xlsx", "", xlsxType, "out/b.xlsx"},
        {"/data/.xlsx", "", xlsxType, "/data/.xlsx"},
        {"/data/a.b.xlsx", "", xlsxType, "/data/a.b.xlsx"},
        {"/data/book.csv", formatText, "", ""},
        {"/data/book", formatText, "", ""},
        {"/data.xlsx/book", formatText, "", ""},
        {"/data/book.xlsx/", formatText, "", ""},
        {"/data/book.xls", formatText, "", ""},
        {"/data/book.xlsx.zip", formatText, "", ""},
        {"/data/book.xlsxx", formatText, "", ""},
        {"", formatText, "", ""},
        {pathOfBytes(207, ".xlsx"), "", xlsxType, pathOfBytes(207, ".xlsx")},
        {pathOfBytes(208, ".xlsx"), lengthText, "", ""},
        {pathOfBytes(208, ".csv"), lengthText, "", ""},  // length is checked first
        // Bytes count, not characters: "é" is two bytes.
        {"/" + repeat("\u00e9", 100) + "x.xlsx", "", xlsxType, "/" + repeat("\u00e9", 100) + "x.xlsx"},
        {"/" + repeat("\u00e9", 101) + ".xlsx", lengthText, "", ""},
    };
    for (const auto& c : cases) {
        const Result<SaveTarget> got = checkSavePath(c.path);
        if (c.wantError.empty()) {
            ASSERT_TRUE(got.ok()) << c.path << ": " << got.error();
            EXPECT_EQ(got->workbookContentType, c.wantContentType) << c.path;
            EXPECT_EQ(got->cleanedPath, c.wantCleaned) << c.path;
        } else {
            ASSERT_FALSE(got.ok()) << c.path;
            EXPECT_EQ(got.error(), c.wantError) << c.path;
        }
    }
}

}  // namespace
}  // namespace tabulon
