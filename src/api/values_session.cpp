#include "api/values_session.hpp"

#include "http/response.hpp"
#include "workbook/sheet_lookup.hpp"

namespace tabulon {

void renderValuesError(http::Context& ctx, const ValuesError& error) {
    http::renderResponse(ctx, error.status, http::failureResponse(error.text, error.code));
}

std::variant<A1Range, ValuesError> valuesRange(const std::string& text) {
    Result<A1Range> range = parseA1Range(text);
    if (!range) return ValuesError{400, "invalid_range", "Invalid range: " + range.error()};
    return std::move(*range);
}

std::variant<std::string, ValuesError> valuesSheet(const WorkbookSession& session, const A1Range& range) {
    const std::string name = resolveSheetName(range.sheet.value_or(""), session);
    if (std::optional<std::size_t> index = session.findSheetIndex(name)) {
        const SheetInfo& sheet = session.sheets()[*index];
        if (sheet.kind != SheetKind::Worksheet)
            return ValuesError{400, "invalid_range", "Invalid range: sheet " + sheet.name + " is not a worksheet"};
        return sheet.name;
    }
    std::string listed;
    for (const SheetInfo& sheet : session.sheets()) listed += (listed.empty() ? "" : ", ") + sheet.name;
    return ValuesError{400, "sheet_not_found", "Sheet not found: " + name + " (the workbook has: " + listed + ")"};
}

}  // namespace tabulon
