#include "api/values_session.hpp"

#include "api/path_admission.hpp"
#include "workbook/sheet_lookup.hpp"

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

OrFailure<A1Range> valuesRange(const std::string& text) {
    Result<A1Range> range = parseA1Range(text);
    if (!range) return Failure{400, "Invalid range: " + range.error(), "invalid_range"};
    return std::move(*range);
}

OrFailure<std::string> valuesSheet(const WorkbookSession& session, const A1Range& range) {
    const std::string name = resolveSheetName(range.sheet.value_or(""), session);
    if (std::optional<std::size_t> index = session.findSheetIndex(name)) {
        const SheetInfo& sheet = session.sheets()[*index];
        if (sheet.kind != SheetKind::Worksheet)
            return Failure{400, "Invalid range: sheet " + sheet.name + " is not a worksheet", "invalid_range"};
        return sheet.name;
    }
    std::string listed;
    for (const SheetInfo& sheet : session.sheets()) listed += (listed.empty() ? "" : ", ") + sheet.name;
    return Failure{400, "Sheet not found: " + name + " (the workbook has: " + listed + ")", "sheet_not_found"};
}

}  // namespace tabulon
