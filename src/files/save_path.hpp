#pragma once
// The checks a path passes before a workbook is saved to it.
#include <cstddef>
#include <string>
#include <string_view>

#include "result.hpp"

namespace tabulon {

inline constexpr std::size_t maxWorkbookPathBytes = 207;

// Every save makes sure the package can carry a macro project.
inline constexpr std::string_view vbaProjectExtension = "bin";
inline constexpr std::string_view vbaProjectContentType = "application/vnd.ms-office.vbaProject";

struct SaveTarget {
    std::string cleanedPath;               // where to write, and the path the error texts show
    std::string_view workbookContentType;  // content type of the workbook part for this extension
};

// The content type of the workbook part for an extension such as ".XLSM" (any case), or "" when
// the extension is not one a workbook may be saved under.
std::string_view workbookContentTypeFor(std::string_view extension);

// The part of the last path element from its last "." on; "" when that element has no ".".
std::string_view pathExtension(std::string_view path);

// Length in bytes, then extension, then lexical cleaning.
Result<SaveTarget> checkSavePath(std::string_view path);

}  // namespace tabulon
