/*
 * Maps a workbook's file extension to the content type its main part must declare, by comparing it
 * with a fixed table through sameExtension.
 */
#include "workbook/write/workbook_content_types.hpp"

#include <array>
#include <utility>

#include "files/save_path.hpp"

namespace tabulon {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 5> workbookContentTypes{{
    {".xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"},
    {".xlsm", "application/vnd.ms-excel.sheet.macroEnabled.main+xml"},
    {".xltx", "application/vnd.openxmlformats-officedocument.spreadsheetml.template.main+xml"},
    {".xltm", "application/vnd.ms-excel.template.macroEnabled.main+xml"},
    {".xlam", "application/vnd.ms-excel.addin.macroEnabled.main+xml"},
}};

}  // namespace

// The result views a string literal, so it stays valid after the argument is gone.
std::string_view workbookContentTypeFor(std::string_view extension) {
    for (const auto& [known, contentType] : workbookContentTypes)
        if (sameExtension(extension, known)) return contentType;
    return {};
}

}  // namespace tabulon
