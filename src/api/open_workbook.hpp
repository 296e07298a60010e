#pragma once
// How the routes open the workbook they name; they differ only in what a missing file means.
#include <string>

#include "api/route_reply.hpp"
#include "files/path_status.hpp"
#include "workbook/session.hpp"

namespace tabulon {

enum class MissingFile {
    isBadRequest,   // 400 "File not found: <path as sent>" (read, file-info)
    makesWorkbook,  // a new workbook in memory, saved to the path later (write)
    failsToOpen,    // the open's own failure, 500 like any other (chart)
};

struct OpenedWorkbook {
    WorkbookSession session;
    PathStatus status;  // the path's status as found before the open
};

// Any failure to open answers 500 "Failed to open Excel file: <why>".
OrFailure<OpenedWorkbook> openWorkbook(const std::string& path, MissingFile missing);

}  // namespace tabulon
