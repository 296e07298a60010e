#include "api/shared_workbook.hpp"

#include "files/clean_path.hpp"
#include "memory/budget.hpp"

namespace tabulon {

OrFailure<SharedWorkbook> openSharedWorkbook(const std::string& path) {
    PathStatus status = statWorkbookPath(path);
    if (status.missing()) return Failure{400, "File not found: " + path};
    // A kept workbook answers without reserving memory, so its replies would pile up unbounded
    // behind clients that never read them.
    if (Status room = memory::waitForReplyRoom(); !room)
        return Failure{500, "Failed to open Excel file: " + room.error()};
    Result<WorkbookLease> lease =
        workbookCache().open(cleanPath(path), status.identity,
                             [&path](FileIdentity& identity) { return WorkbookSession::open(path, &identity); });
    if (!lease) return Failure{500, "Failed to open Excel file: " + lease.error()};
    return SharedWorkbook{std::move(lease).value(), status};
}

Status saveWorkbook(WorkbookSession& session, const std::string& path) {
    Status saved = session.saveAs(path);
    workbookCache().forget(cleanPath(path));
    return saved;
}

}  // namespace tabulon
