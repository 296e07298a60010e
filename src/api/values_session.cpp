/*
 * Opens workbooks for the values routes and puts one of two machine-readable codes on a failed
 * open, going by its status.
 */
#include "api/values_session.hpp"

#include "api/path_admission.hpp"

namespace tabulon {

namespace {

template <typename Opened>
OrFailure<Opened> coded(OrFailure<Opened> opened) {
    if (Failure* failed = std::get_if<Failure>(&opened))
        failed->code = failed->status == 400 ? "file_not_found" : "open_failed";
    return opened;
}

}  // namespace

OrFailure<OpenedWorkbook> openValuesWorkbook(const std::string& path, MissingFile missing) {
    return coded(openWorkbook(path, missing));
}

OrFailure<SharedWorkbook> openSharedValuesWorkbook(const std::string& path) {
    // Refused before coded runs, so a refusal keeps the code it came with.
    if (std::optional<Failure> refused = refusalOfOutsidePath(path)) return std::move(*refused);
    return coded(openSharedWorkbook(path));
}

}  // namespace tabulon
