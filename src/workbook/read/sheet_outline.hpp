#pragma once
// What a summary of a sheet takes from its rows: how many there are, the width of row 1 and the
// texts of the leading rows, each the same as the sheet's SheetRows would give. Only the leading
// rows are laid out; a sparse sheet padded out to its last column in every row would take
// gigabytes.
#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

#include "workbook/read/sheet_rows.hpp"

namespace tabulon {

class SheetOutline {
public:
    // SheetRows::rowCount().
    std::size_t rowCount() const { return rowCount_; }
    // SheetRows::cellCount(0), 0 for a sheet without rows.
    std::size_t columnCount() const { return leading_.rowCount() == 0 ? 0 : leading_.cellCount(0); }
    // The rows from row 1 on, as many as asked for at most, and fewer when the last of them have
    // no cells.
    const SheetRows& leadingRows() const { return leading_; }

    // As SheetRows::append: `later` is the outline of a later place of the same sheet; false, and
    // nothing changed, when it has cells at or before the last row here.
    bool append(const SheetOutline& later);

private:
    friend class SheetOutlineBuilder;
    SheetRows leading_;
    std::size_t firstRow_ = 0;  // the first row with cells, 0 for none
    std::size_t rowCount_ = 0;
};

// A builder for the sheet reader that lays out the first rows with a SheetRowsBuilder and only
// counts the others.
class SheetOutlineBuilder {
public:
    // The outline's leading rows are rows 1 to `leadingRows` (1 at least, for the width of row 1).
    explicit SheetOutlineBuilder(std::size_t leadingRows);

    void reserveFor(std::size_t) {}
    void beginRow(std::size_t rowNumber);
    void addCell(std::size_t column, std::string_view text, bool counts);
    void endRow();
    SheetOutline finish();

private:
    std::size_t leadingRows_;
    SheetRowsBuilder leading_;
    bool inLeading_ = false;
    std::size_t rowNumber_ = 0;
    // The current row's cells past the leading rows: column, and whether it counts.
    std::vector<std::pair<std::size_t, bool>> cells_;
    std::size_t firstRow_ = 0;
    std::size_t lastRow_ = 0;
};

}  // namespace tabulon
