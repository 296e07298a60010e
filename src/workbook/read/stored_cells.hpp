#pragma once
// The cells of a rectangle of a worksheet with their stored values, types, formula texts and
// styles, for the values routes; and where the sheet's cells end.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "formula/cell_ref.hpp"
#include "memory/request_memory.hpp"
#include "result.hpp"
#include "workbook/read/stored_value.hpp"
#include "workbook/session.hpp"

namespace tabulon {

struct CellWindow {
    CellCoordinates first{1, 1};
    CellCoordinates last{0, 0};  // 0: no bound
    bool holds(std::size_t row, std::size_t column) const {
        return row >= static_cast<std::size_t>(first.row) && column >= static_cast<std::size_t>(first.column) &&
               (last.row == 0 || row <= static_cast<std::size_t>(last.row)) &&
               (last.column == 0 || column <= static_cast<std::size_t>(last.column));
    }
};

struct TypedCell {
    int row = 0;
    int column = 0;
    StoredKind kind = StoredKind::Number;
    std::size_t style = 0;
    bool hasValue = false;
    std::string value;    // texts resolved (shared strings looked up, escapes decoded), else as stored
    std::string display;  // as the read route shows it
    bool hasFormula = false;
    std::string formula;       // without "="; empty for a shared formula's other cells
    std::string formulaGroup;  // si of a shared formula
};

struct SharedFormulaAnchor {
    CellCoordinates at;
    std::string formula;
};

struct SheetCells {
    std::vector<TypedCell> cells;  // in the window, by row then column
    int lastRow = 0;               // the sheet's last row holding a cell that counts; 0 when none
    int lastColumn = 0;            // the last column holding one
    std::map<std::string, SharedFormulaAnchor> sharedFormulas;  // by si, the cells that write them out
};

class StoredCellTable;

// Collects the cells of a window while a SheetReader reads a part; with a table, they go there.
class StoredCellsBuilder {
public:
    StoredCellsBuilder(CellWindow window, const SharedStrings& strings, CellFormats& formats,
                       StoredCellTable* table = nullptr)
        : window_(window), strings_(&strings), formats_(&formats), table_(table) {}
    void reserveFor(std::size_t) {}
    void beginRow(std::size_t rowNumber) { row_ = rowNumber; }
    void addStoredCell(std::size_t column, const StoredValue& stored);
    void endRow() {}
    // Fails once the cells no longer fit the memory the request may hold.
    const Status& failure() const { return failure_; }
    SheetCells finish();

private:
    CellWindow window_;
    const SharedStrings* strings_;
    CellFormats* formats_;
    StoredCellTable* table_;
    CellFormats general_;  // texts as stored, whatever the style
    SheetCells cells_;
    std::size_t row_ = 0;
    std::string scratch_;
    std::uint64_t heldBytes_ = 0;
    memory::GrowthCharge charge_{"reading cells"};
    Status failure_;
};

// About what a cell costs in memory once collected.
std::uint64_t cellBytes(const TypedCell& cell);

// The cells of the window on the worksheet; goes through lookupWorksheet first. With formulas, the
// formula texts are read too (which takes the slower road through the part). With a table, the
// cells go there and the result holds none.
Result<SheetCells> readStoredCells(WorkbookSession& session, std::string_view sheetName, CellWindow window,
                                   bool formulas, StoredCellTable* table = nullptr);

}  // namespace tabulon
