#pragma once
// The rows of a sheet as display texts, stored compactly: one text buffer, the end of every stored
// cell's text in it with its column, and where every row's cells begin. Only cells that count are
// stored, so a row with one cell far out costs that cell. A row without cells is a row that has no
// non-empty cell (null in replies); every other row ends with its last non-empty cell.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "memory/request_memory.hpp"
#include "result.hpp"

namespace tabulon {

class SheetRows {
public:
    std::size_t rowCount() const { return rowStarts_.empty() ? 0 : rowStarts_.size() - 1; }
    std::size_t textBytes() const { return text_.size(); }
    std::size_t storedCells() const { return cellEnds_.size(); }
    bool isNullRow(std::size_t row) const { return rowStarts_[row + 1] == rowStarts_[row]; }
    // The row's width: one past the column of its last cell.
    std::size_t cellCount(std::size_t row) const {
        return isNullRow(row) ? 0 : std::size_t{cellColumns_[rowStarts_[row + 1] - 1]} + 1;
    }
    // The text of a 0-based column, empty where no cell is stored.
    std::string_view cell(std::size_t row, std::size_t column) const;
    // Calls visit(column, text) for each stored cell of the row, in column order.
    template <typename Visit>
    void forEachCell(std::size_t row, Visit visit) const {
        for (std::size_t index = rowStarts_[row]; index < rowStarts_[row + 1]; ++index)
            visit(std::size_t{cellColumns_[index]}, text(index));
    }

    // `later` holds the rows read from a later place of the same sheet, numbered from row 1, empty
    // up to its first row with cells; its rows after the last one here end up here. False, and
    // nothing changed, when it has cells at or before the last row here.
    bool append(const SheetRows& later);

private:
    friend class SheetRowsBuilder;
    std::string_view text(std::size_t index) const {
        const std::size_t begin = index == 0 ? 0 : cellEnds_[index - 1];
        return std::string_view(text_).substr(begin, cellEnds_[index] - begin);
    }
    std::string text_;
    std::vector<std::size_t> cellEnds_;
    std::vector<std::uint32_t> cellColumns_;  // 0-based
    std::vector<std::size_t> rowStarts_;      // rowCount() + 1 entries once built
};

// Collects cells row by row in the order the sheet stores them, and orders what the sheet left
// out of order when it is done.
class SheetRowsBuilder {
public:
    // Sizes the buffers for a sheet part of that many bytes. Memory that is reserved but never
    // written costs address space only, while growing by copies would touch every page twice.
    void reserveFor(std::size_t xmlBytes);
    // Starts a stored row with its 1-based number.
    void beginRow(std::size_t rowNumber);
    // Adds a cell of the current row. A cell counts when it is not empty or holds a formula.
    void addCell(std::size_t column, std::string_view text, bool counts);
    // Ends the current row: its cells in column order, the last stored one winning where a column
    // repeats, cut after the last cell that counts.
    void endRow();
    // Fails once the rows no longer fit the memory the request may hold.
    const Status& failure() const { return failure_; }
    SheetRows finish();

private:
    struct PendingCell {
        std::size_t column;
        std::size_t begin;
        std::size_t end;
        bool counts;
    };
    struct StoredRow {
        std::size_t number;
        std::size_t firstCell;
        std::size_t cells;  // stored
    };

    void orderRows();
    void orderRowCells();

    SheetRows rows_;
    std::vector<StoredRow> stored_;
    std::size_t rowNumber_ = 0;
    // The current row's texts go straight to the end of rows_.text_ from rowTextStart_ on, in
    // stored order; only a row whose cells are out of order is copied aside and laid out again.
    std::size_t rowTextStart_ = 0;
    std::vector<PendingCell> rowCells_;
    std::string scratch_;
    bool inOrder_ = true;
    memory::GrowthCharge charge_{"laying out rows"};
    Status failure_;
};

}  // namespace tabulon
