#pragma once
// What the values routes share: opening the workbook, its failures coded.
#include <string>

#include "api/open_workbook.hpp"
#include "api/route_reply.hpp"
#include "api/shared_workbook.hpp"
#include "api/values_requests.hpp"

namespace tabulon {

// openWorkbook, its failures coded: file_not_found, open_failed. The caller has checked the path
// against the served folder, before it took the path's lock.
OrFailure<OpenedWorkbook> openValuesWorkbook(const std::string& path, MissingFile missing);
// The served-folder check (forbidden), then openSharedWorkbook, coded the same way.
OrFailure<SharedWorkbook> openSharedValuesWorkbook(const std::string& path);

}  // namespace tabulon
