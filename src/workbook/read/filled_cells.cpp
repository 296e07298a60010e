#include "workbook/read/filled_cells.hpp"

#include <algorithm>

#include "workbook/read/stored_cells.hpp"

namespace tabulon {

Result<FilledCells> FilledCells::read(WorkbookSession& session, std::string_view sheetName) {
    Result<SheetCells> cells = readStoredCells(session, sheetName, CellWindow{}, false);
    RETURN_IF_ERROR(cells);
    FilledCells filled;
    // The cells come by row, then column: every line is filled in order.
    for (const TypedCell& cell : cells->cells) {
        filled.byRow_[cell.row].push_back(cell.column);
        filled.byColumn_[cell.column].push_back(cell.row);
    }
    return filled;
}

bool FilledCells::lineHolds(const std::map<int, std::vector<int>>& lines, int line, int from, int to) {
    auto found = lines.find(line);
    if (found == lines.end()) return false;
    auto at = std::lower_bound(found->second.begin(), found->second.end(), from);
    return at != found->second.end() && *at <= to;
}

bool FilledCells::holds(CellCoordinates at) const { return lineHolds(byRow_, at.row, at.column, at.column); }

std::optional<CellArea> FilledCells::tableFrom(CellArea area) const {
    const int left = area.first.column, right = area.last.column ? area.last.column : maxColumnNumber;
    const int lastRow = area.last.row ? area.last.row : maxRowNumber;
    std::optional<int> top;
    for (auto row = byRow_.lower_bound(area.first.row); row != byRow_.end() && row->first <= lastRow; ++row)
        if (lineHolds(byRow_, row->first, left, right)) {
            top = row->first;
            break;
        }
    if (!top) return std::nullopt;
    CellArea table{{left, *top}, {right, *top}};
    // Each step that grows the table adds a row or a column, so this ends within as many steps.
    for (bool grew = true; grew;) {
        grew = false;
        while (table.last.row < maxRowNumber &&
               lineHolds(byRow_, table.last.row + 1, table.first.column, table.last.column)) {
            ++table.last.row;
            grew = true;
        }
        while (table.first.column > 1 &&
               lineHolds(byColumn_, table.first.column - 1, table.first.row, table.last.row)) {
            --table.first.column;
            grew = true;
        }
        while (table.last.column < maxColumnNumber &&
               lineHolds(byColumn_, table.last.column + 1, table.first.row, table.last.row)) {
            ++table.last.column;
            grew = true;
        }
    }
    return table;
}

}  // namespace tabulon
