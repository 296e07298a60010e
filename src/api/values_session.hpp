#pragma once
// What the values routes share: opening the workbook, its failures coded.
#include <string>

#include "api/open_workbook.hpp"
#include "api/route_reply.hpp"
#include "api/shared_workbook.hpp"
#include "api/values_requests.hpp"

namespace tabulon {

// The served-folder check and openWorkbook, their failures coded: forbidden, file_not_found,
// open_failed.
OrFailure<OpenedWorkbook> openValuesWorkbook(const std::string& path, MissingFile missing);
// The same for reading, through the workbook cache (openSharedWorkbook).
OrFailure<SharedWorkbook> openSharedValuesWorkbook(const std::string& path);

}  // namespace tabulon
