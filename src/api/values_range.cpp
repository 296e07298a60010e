/*
 * Resolves the range text of a request to cells on one worksheet. The text is split at its sheet
 * part, and the candidates are tried in a fixed order, since one text can fit several readings.
 * Results on an existing sheet pass through onSheet, which checks the sheet's kind; only a write
 * to a missing sheet goes round it.
 */
#include "api/values_range.hpp"

#include "text/quote.hpp"
#include "workbook/defined_names.hpp"

namespace tabulon {
namespace {

Failure invalidRange(const std::string& why) { return {400, "Invalid range: " + why, "invalid_range"}; }

Failure sheetNotFound(const WorkbookSession& session, const std::string& name) {
    std::string listed;
    for (const SheetInfo& sheet : session.sheets()) listed += (listed.empty() ? "" : ", ") + sheet.name;
    return {400, "Sheet not found: " + name + " (the workbook has: " + listed + ")", "sheet_not_found"};
}

// The cells on the named sheet, which must be a worksheet of the workbook.
OrFailure<ValuesRange> onSheet(const WorkbookSession& session, const std::string& name, A1Range cells) {
    const std::optional<std::size_t> index = session.findSheetIndex(name);
    if (!index) return sheetNotFound(session, name);
    const SheetInfo& sheet = session.sheets()[*index];
    if (sheet.kind != SheetKind::Worksheet) return invalidRange("sheet " + sheet.name + " is not a worksheet");
    // The workbook's own spelling of the sheet name replaces the one the request used.
    cells.sheet = sheet.name;
    return ValuesRange{std::move(cells), false};
}

A1Range wholeSheet() {
    A1Range cells;
    cells.wholeSheet = true;
    return cells;
}

OrFailure<ValuesRange> namedRange(const WorkbookSession& session, const std::string& text, std::string_view name,
                                  const std::string& sheet) {
    Result<std::optional<A1Range>> found = definedNameRange(session, name, sheet);
    // A failed lookup and an unknown name are told apart: the first passes on its own reason, the
    // second says that no reading of the text fits.
    if (!found) return invalidRange(found.error());
    if (!*found)
        return invalidRange(text::quoteText(text) +
                            " is neither a sheet of the workbook, cells in A1 notation nor a defined name");
    const A1Range& cells = **found;
    const std::string target = cells.sheet.value_or(std::string());
    // Tested here so that a name pointing to a missing sheet is an invalid range; onSheet would
    // report sheet_not_found.
    if (!session.findSheetIndex(target))
        return invalidRange("the name " + text::quoteText(name) + " stands for cells of the sheet " +
                            text::quoteText(target) + ", which the workbook lacks");
    return onSheet(session, target, cells);
}

}  // namespace

OrFailure<ValuesRange> resolveValuesRange(const WorkbookSession& session, const std::string& text, RangeUse use) {
    Result<RangeText> parts = splitRangeText(text);
    if (!parts) return invalidRange(parts.error());
    if (!parts->sheet) {
        // Sheet names win over cells: in a workbook with a sheet called "AB12", that text means
        // the whole sheet, not the cell.
        if (session.findSheetIndex(text)) return onSheet(session, text, wholeSheet());
        const std::string first = resolveSheetName("", session);
        if (std::optional<A1Range> cells = parseA1Cells(text)) return onSheet(session, first, std::move(*cells));
        return namedRange(session, text, text, first);
    }
    const std::string& sheet = *parts->sheet;
    const bool exists = session.findSheetIndex(sheet).has_value();
    // A sheet with no cells after it means all of the sheet. If it is missing, a write fails too,
    // having no cells to aim at.
    if (parts->cells.empty()) return exists ? onSheet(session, sheet, wholeSheet()) : sheetNotFound(session, sheet);
    std::optional<A1Range> cells = parseA1Cells(parts->cells);
    if (exists)
        return cells ? onSheet(session, sheet, std::move(*cells)) : namedRange(session, text, parts->cells, sheet);
    // Unreadable cells are reported before the missing sheet, for reads and writes alike.
    if (!cells) return invalidRange("invalid range " + text::quoteText(text));
    if (use == RangeUse::Read) return sheetNotFound(session, sheet);
    cells->sheet = sheet;
    return ValuesRange{std::move(*cells), true};
}

}  // namespace tabulon
