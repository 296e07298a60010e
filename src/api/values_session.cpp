#include "api/values_session.hpp"

#include "api/path_admission.hpp"

namespace tabulon {

namespace {

// The served-folder check, then the open; their failures coded.
template <typename Opened, typename Open>
OrFailure<Opened> openCoded(const std::string& path, const Open& open) {
    std::optional<Failure> refused = refusalOfOutsidePath(path);
    if (refused) return std::move(*refused);
    OrFailure<Opened> opened = open();
    if (Failure* failed = std::get_if<Failure>(&opened))
        failed->code = failed->status == 400 ? "file_not_found" : "open_failed";
    return opened;
}

}  // namespace

OrFailure<OpenedWorkbook> openValuesWorkbook(const std::string& path, MissingFile missing) {
    return openCoded<OpenedWorkbook>(path, [&] { return openWorkbook(path, missing); });
}

OrFailure<SharedWorkbook> openSharedValuesWorkbook(const std::string& path) {
    return openCoded<SharedWorkbook>(path, [&] { return openSharedWorkbook(path); });
}

}  // namespace tabulon
