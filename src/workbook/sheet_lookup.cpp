#include "workbook/sheet_lookup.hpp"

#include <string>

#include "text/case_fold.hpp"

namespace tabulon {

Status checkSheetName(std::string_view name) {
    if (name.empty()) return makeError("the sheet name can not be blank");
    if (countCodePoints(name) > static_cast<std::size_t>(maxSheetNameLength))
        return makeError("the sheet name length exceeds the " + std::to_string(maxSheetNameLength) +
                         " characters limit");
    if (name.front() == '\'' || name.back() == '\'')
        return makeError("the first or last character of the sheet name can not be a single quote");
    if (name.find_first_of(":\\/?*[]") != std::string_view::npos)
        return makeError("the sheet can not contain any of the characters :\\/?*[or]");
    return {};
}

Result<const SheetInfo*> lookupWorksheet(const WorkbookSession& session, std::string_view name) {
    RETURN_IF_ERROR(checkSheetName(name));
    std::optional<std::size_t> index = session.findSheetIndex(name);
    if (!index) return makeError("sheet " + std::string(name) + " does not exist");
    const SheetInfo& sheet = session.sheets()[*index];
    if (sheet.kind != SheetKind::Worksheet) return makeError("sheet " + std::string(name) + " is not a worksheet");
    return &sheet;
}

}  // namespace tabulon
