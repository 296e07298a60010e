#pragma once
// The merged ranges of a worksheet, as stored (<mergeCell ref="A1:B2"/>).
#include <string>
#include <string_view>
#include <vector>

#include "result.hpp"
#include "workbook/session.hpp"

namespace tabulon {

// In the order the sheet stores them, overlapping ones combined (combineMergedRanges); fails like
// readSheetRows for the sheet and its part.
Result<std::vector<std::string>> readMergedRanges(WorkbookSession& session, std::string_view sheetName);

}  // namespace tabulon
