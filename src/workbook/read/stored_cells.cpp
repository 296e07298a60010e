/*
 * Collects a worksheet's cells as typed records, with the value, display text and formula of each.
 * readStoredCells looks up the sheet, its strings and its XML, then has a SheetReader feed a
 * StoredCellsBuilder. addStoredCell updates the extent and shared formulas for the whole sheet but
 * keeps just the cells in the window, in its own list or in a table if one was given. finish sorts
 * the list and removes repeats.
 */
#include "workbook/read/stored_cells.hpp"

#include <algorithm>

#include "workbook/read/sheet_reader.hpp"
#include "workbook/read/stored_cell_table.hpp"
#include "workbook/sheet_lookup.hpp"

namespace tabulon {

void StoredCellsBuilder::addStoredCell(std::size_t column, const StoredValue& stored) {
    const bool text = stored.kind == StoredKind::SharedString || stored.kind == StoredKind::InlineString ||
                      stored.kind == StoredKind::FormulaString || stored.kind == StoredKind::Other;
    std::string_view value = stored.value;
    // Texts are resolved before counting, because a shared string is stored as an index: one that
    // leads to an empty string has a non-empty stored value, yet does not count. Style 0 and
    // general_ keep the cell's own format out of the value.
    if (text && stored.hasValue) value = displayText(stored.kind, stored.value, 0, *strings_, general_, scratch_);
    const bool counts = stored.hasFormula || (stored.hasValue && !value.empty());
    if (!counts) return;
    const int row = static_cast<int>(row_), col = static_cast<int>(column);
    // Done ahead of the window test, so a cell inside the window can still find a shared formula
    // written out in a cell outside it. Cells that merely refer to the group have no formula text
    // and leave the entry alone.
    if (stored.formulaType == "shared" && !stored.formula.empty())
        cells_.sharedFormulas.insert_or_assign(std::string(stored.formulaGroup),
                                               SharedFormulaAnchor{{col, row}, std::string(stored.formula)});
    cells_.lastRow = std::max(cells_.lastRow, row);
    cells_.lastColumn = std::max(cells_.lastColumn, col);
    if (!window_.holds(row_, column)) return;
    // value may point into scratch_, which the display call below is handed again, so it is copied
    // into the cell first.
    TypedCell cell{row,
                   col,
                   stored.kind,
                   stored.style,
                   stored.hasValue,
                   std::string(value),
                   {},
                   stored.hasFormula,
                   std::string(stored.formula),
                   std::string(stored.formulaGroup)};
    if (stored.hasValue)
        cell.display = displayText(stored.kind, stored.value, stored.style, *strings_, *formats_, scratch_);
    // Twice the cells: the list's old buffer while it moves, and the copy that lays them out.
    heldBytes_ += 2 * cellBytes(cell);
    if (failure_) failure_ = charge_.to(heldBytes_);
    if (table_)
        table_->add(cell);
    else
        cells_.cells.push_back(std::move(cell));
}

std::uint64_t cellBytes(const TypedCell& cell) {
    return sizeof(TypedCell) + cell.value.size() + cell.display.size() + cell.formula.size() + cell.formulaGroup.size();
}

SheetCells StoredCellsBuilder::finish() {
    std::vector<TypedCell>& cells = cells_.cells;
    auto before = [](const TypedCell& a, const TypedCell& b) {
        return a.row != b.row ? a.row < b.row : a.column < b.column;
    };
    // Repeats side by side already pass as sorted, so the pass below runs in either case. With a
    // table the list is empty and just the extent and shared formulas go back.
    if (!std::is_sorted(cells.begin(), cells.end(), before)) std::stable_sort(cells.begin(), cells.end(), before);
    // Of a cell stored twice the later one counts, as the read route takes it.
    auto same = [](const TypedCell& a, const TypedCell& b) { return a.row == b.row && a.column == b.column; };
    std::vector<TypedCell> kept;
    kept.reserve(cells.size());
    for (TypedCell& cell : cells) {
        if (!kept.empty() && same(kept.back(), cell))
            kept.back() = std::move(cell);
        else
            kept.push_back(std::move(cell));
    }
    cells = std::move(kept);
    return std::move(cells_);
}

// With a table, the cells are added but not laid out: the caller still has to call the table's
// finish with the result, as readStoredCellTable does.
Result<SheetCells> readStoredCells(WorkbookSession& session, std::string_view sheetName, CellWindow window,
                                   bool formulas, StoredCellTable* table) {
    Result<const SheetInfo*> sheet = lookupWorksheet(session, sheetName);
    RETURN_IF_ERROR(sheet);
    Result<const SharedStrings*> strings = session.sharedStrings();
    RETURN_IF_ERROR(strings);
    Result<std::string_view> xml = session.package().part((*sheet)->part);
    RETURN_IF_ERROR(xml);
    SheetReadOptions options;
    options.scanPlainRows = !formulas;  // the quick scanner keeps no formula texts
    SheetReader<StoredCellsBuilder> reader(*xml, **strings, session.cellFormats(), options,
                                           StoredCellsBuilder(window, **strings, session.cellFormats(), table));
    RETURN_IF_ERROR(reader.read());
    return reader.builder().finish();
}

}  // namespace tabulon
