/*
 * Looks up a workbook's content type by file extension, leading dot included, and expects letter
 * case to make no difference.
 */
#include "workbook/write/workbook_content_types.hpp"

#include <gtest/gtest.h>

namespace tabulon {
namespace {

TEST(WorkbookContentTypes, ByExtensionInAnyCase) {
    // An empty second value marks an extension without a content type: .xls and the empty
    // extension must give an empty result, not fall back to the .xlsx type.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {".xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"},
        {".XLSX", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"},
        {".XlSm", "application/vnd.ms-excel.sheet.macroEnabled.main+xml"},
        {".xltx", "application/vnd.openxmlformats-officedocument.spreadsheetml.template.main+xml"},
        {".xltm", "application/vnd.ms-excel.template.macroEnabled.main+xml"},
        {".xlam", "application/vnd.ms-excel.addin.macroEnabled.main+xml"},
        {".xls", ""},
        {"", ""},
    };
    for (const auto& [extension, contentType] : cases) EXPECT_EQ(workbookContentTypeFor(extension), contentType);
}

}  // namespace
}  // namespace tabulon
