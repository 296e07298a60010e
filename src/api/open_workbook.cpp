/*
 * Looks at the path before opening it, so the caller's choice for a missing file is settled first.
 */
#include "api/open_workbook.hpp"

namespace tabulon {

OrFailure<OpenedWorkbook> openWorkbook(const std::string& path, MissingFile missing) {
    PathStatus status = statWorkbookPath(path);
    if (status.missing() && missing == MissingFile::isBadRequest) return Failure{400, "File not found: " + path};
    if (status.missing() && missing == MissingFile::makesWorkbook)
        return OpenedWorkbook{WorkbookSession::createNew(), status};
    // A missing file under failsToOpen gets here too, so its message comes from the open itself.
    Result<WorkbookSession> session = WorkbookSession::open(path);
    if (!session) return Failure{500, "Failed to open Excel file: " + session.error()};
    return OpenedWorkbook{std::move(session).value(), status};
}

}  // namespace tabulon
