#pragma once
// The ranges that a workbook's defined names stand for.
#include <optional>
#include <string_view>

#include "result.hpp"
#include "workbook/a1_range.hpp"
#include "workbook/session.hpp"

namespace tabulon {

// The range of the name, matched without regard to case among the names local to `sheet` first,
// then the workbook's. None when no name matches; fails when the name stands for anything but one
// range on one named sheet (a list of ranges, a formula, a constant, a lost reference).
Result<std::optional<A1Range>> definedNameRange(const WorkbookSession& session, std::string_view name,
                                                std::string_view sheet);

}  // namespace tabulon
