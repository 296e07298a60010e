#include "files/save_path.hpp"

#include <array>
#include <utility>

#include "files/clean_path.hpp"

namespace tabulon {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 5> workbookContentTypes{{
    {".xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"},
    {".xlsm", "application/vnd.ms-excel.sheet.macroEnabled.main+xml"},
    {".xltx", "application/vnd.openxmlformats-officedocument.spreadsheetml.template.main+xml"},
    {".xltm", "application/vnd.ms-excel.template.macroEnabled.main+xml"},
    {".xlam", "application/vnd.ms-excel.addin.macroEnabled.main+xml"},
}};

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

}  // namespace

std::string_view workbookContentTypeFor(std::string_view extension) {
    for (const auto& [known, contentType] : workbookContentTypes) {
        if (equalsIgnoringAsciiCase(extension, known)) return contentType;
    }
    return {};
}

std::string_view pathExtension(std::string_view path) {
    for (std::size_t i = path.size(); i > 0; --i) {
        const char c = path[i - 1];
        if (c == '/') break;
        if (c == '.') return path.substr(i - 1);
    }
    return {};
}

Result<SaveTarget> checkSavePath(std::string_view path) {
    if (path.size() > maxWorkbookPathBytes) {
        return makeError("file path length exceeds maximum limit " + std::to_string(maxWorkbookPathBytes) +
                         " characters");
    }
    const std::string_view contentType = workbookContentTypeFor(pathExtension(path));
    if (contentType.empty()) return makeError("unsupported workbook file format");
    return SaveTarget{cleanPath(path), contentType};
}

}  // namespace tabulon
