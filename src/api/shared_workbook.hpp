#pragma once
// How the reading routes open the workbook they name: through the workbook cache, which gives
// back the workbook already parsed while the file is unchanged.
#include <string>

#include "api/route_reply.hpp"
#include "cache/workbook_cache.hpp"
#include "files/path_status.hpp"

namespace tabulon {

struct SharedWorkbook {
    WorkbookLease lease;
    PathStatus status;  // the path's status as found before the open
};

// The replies of openWorkbook for MissingFile::isBadRequest.
OrFailure<SharedWorkbook> openSharedWorkbook(const std::string& path);

// After a save of ours to the path: its kept workbook is let go at once.
void forgetSharedWorkbook(const std::string& path);

}  // namespace tabulon
