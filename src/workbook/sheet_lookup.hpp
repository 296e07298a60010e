#pragma once
// Finding a worksheet by name.
#include <string_view>

#include "result.hpp"
#include "workbook/session.hpp"

namespace tabulon {

// The worksheet of that name, matched without regard to case; fails for an ill-formed name, a name
// no sheet has, or a sheet that is not a worksheet.
Result<const SheetInfo*> lookupWorksheet(const WorkbookSession& session, std::string_view name);

}  // namespace tabulon
