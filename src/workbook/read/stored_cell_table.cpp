/*
 * Keeps a worksheet's cells as fixed-size records whose texts sit end to end in one string, and
 * unpacks those a window asks for. Cells arrive through add while the sheet is read; finish then
 * sorts them, drops repeats and takes over the extent and shared formulas. window searches by row,
 * so it gives right answers only after finish.
 */
#include "workbook/read/stored_cell_table.hpp"

#include <algorithm>

namespace tabulon {

// The four texts are appended in the order unpack reads them. Value "5", display "5.00" and
// formula "A1+4" with no group append "55.00A1+4" with sizes 1, 4, 4, 0; were the display "5" as
// well, it would be stored once and marked sameAsValue.
void StoredCellTable::add(const TypedCell& cell) {
    const bool displaySame = cell.display == cell.value;
    cells_.push_back(
        Cell{cell.row, cell.column, cell.style, texts_.size(), static_cast<std::uint32_t>(cell.value.size()),
             displaySame ? sameAsValue : static_cast<std::uint32_t>(cell.display.size()),
             static_cast<std::uint32_t>(cell.formula.size()), static_cast<std::uint32_t>(cell.formulaGroup.size()),
             cell.kind, cell.hasValue, cell.hasFormula});
    texts_ += cell.value;
    if (!displaySame) texts_ += cell.display;
    texts_ += cell.formula;
    texts_ += cell.formulaGroup;
}

void StoredCellTable::finish(SheetCells sheet) {
    auto before = [](const Cell& a, const Cell& b) { return a.row != b.row ? a.row < b.row : a.column < b.column; };
    // Only the records move; textAt keeps pointing at the right texts, and those of a replaced
    // cell stay in texts_ unused. The sort must be stable for the later of two equal cells to come
    // last.
    if (!std::is_sorted(cells_.begin(), cells_.end(), before)) std::stable_sort(cells_.begin(), cells_.end(), before);
    // Of a cell stored twice the later one counts, as readStoredCells takes it.
    std::vector<Cell> kept;
    kept.reserve(cells_.size());
    for (const Cell& cell : cells_) {
        if (!kept.empty() && kept.back().row == cell.row && kept.back().column == cell.column)
            kept.back() = cell;
        else
            kept.push_back(cell);
    }
    cells_ = std::move(kept);
    texts_.shrink_to_fit();
    lastRow_ = sheet.lastRow;
    lastColumn_ = sheet.lastColumn;
    sharedFormulas_ = std::move(sheet.sharedFormulas);
}

TypedCell StoredCellTable::unpack(const Cell& cell) const {
    std::string_view texts = texts_;
    std::size_t at = cell.textAt;
    auto next = [&](std::size_t size) {
        std::string text(texts.substr(at, size));
        at += size;
        return text;
    };
    TypedCell typed;
    typed.row = cell.row;
    typed.column = cell.column;
    typed.kind = cell.kind;
    typed.style = cell.style;
    typed.hasValue = cell.hasValue;
    typed.value = next(cell.valueSize);
    // The marker is tested before next is called, since a display equal to the value takes no
    // bytes and must not advance `at`.
    typed.display = cell.displaySize == sameAsValue ? typed.value : next(cell.displaySize);
    typed.hasFormula = cell.hasFormula;
    typed.formula = next(cell.formulaSize);
    typed.formulaGroup = next(cell.groupSize);
    return typed;
}

Result<SheetCells> StoredCellTable::window(const CellWindow& window) const {
    SheetCells sheet{{}, lastRow_, lastColumn_, sharedFormulas_};
    memory::GrowthCharge charge("reading cells");
    std::uint64_t held = 0;
    auto from = std::lower_bound(cells_.begin(), cells_.end(), window.first.row,
                                 [](const Cell& cell, int row) { return cell.row < row; });
    // Rows ascend, so the first one past the window ends the walk. Columns start over on each row,
    // so cells outside them are skipped instead.
    for (auto it = from; it != cells_.end(); ++it) {
        if (window.last.row != 0 && it->row > window.last.row) break;
        if (!window.holds(static_cast<std::size_t>(it->row), static_cast<std::size_t>(it->column))) continue;
        sheet.cells.push_back(unpack(*it));
        held += 2 * cellBytes(sheet.cells.back());  // the list's old buffer too while it moves
        RETURN_IF_ERROR(charge.to(held));
    }
    return sheet;
}

// An estimate that counts capacities, so spare room left in the buffers is included.
std::size_t StoredCellTable::memoryBytes() const {
    std::size_t bytes = cells_.capacity() * sizeof(Cell) + texts_.capacity();
    for (const auto& [group, anchor] : sharedFormulas_) bytes += 96 + group.size() + anchor.formula.size();
    return bytes;
}

// The default CellWindow has no far bound, so the whole sheet goes into the table. The SheetCells
// that comes back carries no cells, just the extent and shared formulas that finish needs.
Result<StoredCellTable> readStoredCellTable(WorkbookSession& session, std::string_view sheetName, bool formulas) {
    StoredCellTable table;
    Result<SheetCells> sheet = readStoredCells(session, sheetName, CellWindow{}, formulas, &table);
    RETURN_IF_ERROR(sheet);
    table.finish(std::move(sheet).value());
    return table;
}

}  // namespace tabulon
