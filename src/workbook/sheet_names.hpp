#pragma once
// The rules a sheet name must keep.
#include <string_view>

#include "result.hpp"

namespace tabulon {

inline constexpr int maxSheetNameLength = 31;

// The first of the sheet-name rules that the name breaks; ok when it breaks none.
Status checkSheetName(std::string_view name);

}  // namespace tabulon
