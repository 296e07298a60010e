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

// Saves the session to the path, the one save of every changing route; the path's kept workbook
// is let go whatever the outcome.
Status saveWorkbook(WorkbookSession& session, const std::string& path);

}  // namespace tabulon
