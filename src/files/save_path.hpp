#pragma once
// The checks a path passes before a workbook is saved to it.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "result.hpp"

namespace tabulon {

inline constexpr std::size_t maxWorkbookPathBytes = 207;

// The extensions a workbook may be saved under.
inline constexpr std::array<std::string_view, 5> workbookExtensions = {".xlsx", ".xlsm", ".xltx", ".xltm", ".xlam"};

struct SaveTarget {
    std::string cleanedPath;  // where to write, and the path the error texts show
    std::string extension;    // one of workbookExtensions, as the path spells it
};

// Whether two extensions are the same, ignoring ASCII case.
bool sameExtension(std::string_view a, std::string_view b);

// The part of the last path element from its last "." on; "" when that element has no ".".
std::string_view pathExtension(std::string_view path);

// Length in bytes, then extension, then lexical cleaning.
Result<SaveTarget> checkSavePath(std::string_view path);

}  // namespace tabulon
