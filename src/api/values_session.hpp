#pragma once
// What the values routes share: their failures with codes, the workbook and the sheet a range names.
#include <string>
#include <variant>

#include "api/open_workbook.hpp"
#include "api/route_reply.hpp"
#include "api/shared_workbook.hpp"
#include "api/values_requests.hpp"
#include "workbook/a1_range.hpp"
#include "workbook/session.hpp"

namespace tabulon {

// The served-folder check and openWorkbook, their failures coded: forbidden, file_not_found,
// open_failed.
OrFailure<OpenedWorkbook> openValuesWorkbook(const std::string& path, MissingFile missing);
// The same for reading, through the workbook cache (openSharedWorkbook).
OrFailure<SharedWorkbook> openSharedValuesWorkbook(const std::string& path);

// The range, or invalid_range.
OrFailure<A1Range> valuesRange(const std::string& text);

// The workbook's name of the worksheet the range names (the first sheet when it names none);
// sheet_not_found, listing the workbook's sheets, when there is none of that name.
OrFailure<std::string> valuesSheet(const WorkbookSession& session, const A1Range& range);

}  // namespace tabulon
