/*
 * Resolves a sheet name to its entry in the session, checking the name's form before searching;
 * the result points at the session's own entry, so it must not outlive it.
 */
#include "workbook/sheet_lookup.hpp"

#include <string>

#include "workbook/sheet_names.hpp"

namespace tabulon {

Result<const SheetInfo*> lookupWorksheet(const WorkbookSession& session, std::string_view name) {
    RETURN_IF_ERROR(checkSheetName(name));
    std::optional<std::size_t> index = session.findSheetIndex(name);
    if (!index) return makeError("sheet " + std::string(name) + " does not exist");
    const SheetInfo& sheet = session.sheets()[*index];
    if (sheet.kind != SheetKind::Worksheet) return makeError("sheet " + std::string(name) + " is not a worksheet");
    return &sheet;
}

}  // namespace tabulon
