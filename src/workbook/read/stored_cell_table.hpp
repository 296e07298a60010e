#pragma once
// Every stored cell of a worksheet, packed, so that any window of it is answered from memory
// without reading the part again.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "workbook/read/stored_cells.hpp"

namespace tabulon {

class StoredCellTable {
public:
    // Cells in any order; a cell added twice keeps the later one.
    void add(const TypedCell& cell);
    // Lays the cells out by row then column; `sheet` gives the sheet's extent and shared formulas.
    void finish(SheetCells sheet);

    // The cells of the window with the sheet's extent and shared formulas, as readStoredCells
    // gives them.
    // Fails when they do not fit the memory the request may hold.
    Result<SheetCells> window(const CellWindow& window) const;
    std::size_t memoryBytes() const;

private:
    static constexpr std::uint32_t sameAsValue = UINT32_MAX;  // a display text equal to the value
    struct Cell {
        std::int32_t row;
        std::int32_t column;
        std::size_t style;
        std::size_t textAt;  // value, display, formula and group, one after another in texts_
        std::uint32_t valueSize;
        std::uint32_t displaySize;
        std::uint32_t formulaSize;
        std::uint32_t groupSize;
        StoredKind kind;
        bool hasValue;
        bool hasFormula;
    };
    TypedCell unpack(const Cell& cell) const;

    std::vector<Cell> cells_;
    std::string texts_;
    int lastRow_ = 0;
    int lastColumn_ = 0;
    std::map<std::string, SharedFormulaAnchor> sharedFormulas_;
};

// The whole worksheet's table; reads as readStoredCells does for a window, and fails where it fails.
Result<StoredCellTable> readStoredCellTable(WorkbookSession& session, std::string_view sheetName, bool formulas);

}  // namespace tabulon
