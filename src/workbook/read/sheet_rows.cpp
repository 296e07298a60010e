/*
 * Packs a sheet's rows into one text buffer plus index vectors, and answers lookups on the result.
 * The builder takes beginRow, addCell per cell, then endRow, which settles the row's order and
 * drops what does not count; finish puts the rows in order, builds the row index and hands the
 * SheetRows over. cellEnds_ and cellColumns_ run in parallel, and a text begins where the previous
 * one ends, so texts must lie in the buffer in cell order without gaps. Rows read from separate
 * places of a sheet are joined by append.
 */
#include "workbook/read/sheet_rows.hpp"

#include <algorithm>
#include <cstdint>

#include "memory/memory_pages.hpp"

namespace tabulon {

// Binary search in the row's slice of cellColumns_, which relies on ascending columns. The row
// must be below rowCount(), since the entry after it is read too.
std::string_view SheetRows::cell(std::size_t row, std::size_t column) const {
    const auto first = cellColumns_.begin() + static_cast<std::ptrdiff_t>(rowStarts_[row]);
    const auto last = cellColumns_.begin() + static_cast<std::ptrdiff_t>(rowStarts_[row + 1]);
    const auto found = std::lower_bound(first, last, column);
    if (found == last || *found != column) return {};
    return text(static_cast<std::size_t>(found - cellColumns_.begin()));
}

bool SheetRows::append(const SheetRows& later) {
    std::size_t first = 0;
    while (first < later.rowCount() && later.isNullRow(first)) ++first;
    if (first == later.rowCount()) return true;
    std::size_t rows = rowCount();
    // `first` is an index and `rows` a count, so when they are equal `later` starts at the very
    // next row and is accepted.
    if (first < rows) return false;
    // later's rows before `first` hold no cells, so its cell indexes count from this point.
    std::size_t cellOffset = cellEnds_.size(), textOffset = text_.size();
    // The closing entry goes because the loop writes it again as the start of the next row. With
    // {0,2,2,5} here and {0,0,0,0,0,2} in `later`, the 5 is popped and 5, 5, 7 are pushed, giving
    // {0,2,2,5,5,7}: five rows, the fourth null.
    if (!rowStarts_.empty()) rowStarts_.pop_back();
    for (std::size_t row = rows; row <= later.rowCount(); ++row)
        rowStarts_.push_back(cellOffset + later.rowStarts_[row]);
    for (std::size_t end : later.cellEnds_) cellEnds_.push_back(textOffset + end);
    cellColumns_.insert(cellColumns_.end(), later.cellColumns_.begin(), later.cellColumns_.end());
    text_ += later.text_;
    return true;
}

void SheetRowsBuilder::reserveFor(std::size_t xmlBytes) {
    // A cell with a value takes at least 16 bytes of XML ("<c><v>1</v></c>" and a separator).
    memory::reserveInHugePages(rows_.cellEnds_, xmlBytes / 16);
    memory::reserveInHugePages(rows_.cellColumns_, xmlBytes / 16);
    memory::reserveInHugePages(rows_.text_, xmlBytes / 4);
    memory::reserveInHugePages(stored_, xmlBytes / 64);
}

void SheetRowsBuilder::beginRow(std::size_t rowNumber) {
    rowNumber_ = rowNumber;
    rowTextStart_ = rows_.text_.size();
    rowCells_.clear();
}

void SheetRowsBuilder::addCell(std::size_t column, std::string_view text, bool counts) {
    std::size_t begin = rows_.text_.size();
    rows_.text_.append(text);
    rowCells_.push_back({column, begin, rows_.text_.size(), counts});
}

void SheetRowsBuilder::orderRowCells() {
    // Cell positions count from the start of rows_.text_ but scratch_ holds this row alone, so
    // rowTextStart_ is subtracted below: with the row starting at 100, a cell beginning at 103 is
    // found at 3.
    scratch_.assign(rows_.text_, rowTextStart_);
    rows_.text_.resize(rowTextStart_);
    std::stable_sort(rowCells_.begin(), rowCells_.end(),
                     [](const PendingCell& a, const PendingCell& b) { return a.column < b.column; });
    // Where a column repeats, the cell stored last wins.
    std::vector<PendingCell> unique;
    for (std::size_t i = 0; i < rowCells_.size(); ++i) {
        if (i + 1 < rowCells_.size() && rowCells_[i + 1].column == rowCells_[i].column) continue;
        PendingCell cell = rowCells_[i];
        std::size_t begin = rows_.text_.size();
        rows_.text_.append(scratch_, cell.begin - rowTextStart_, cell.end - cell.begin);
        unique.push_back({cell.column, begin, rows_.text_.size(), cell.counts});
    }
    rowCells_.swap(unique);
}

void SheetRowsBuilder::endRow() {
    bool ordered = true;
    // The comparison is strict, so a repeated column also sends the row through orderRowCells,
    // which drops the earlier cell.
    for (std::size_t i = 1; i < rowCells_.size() && ordered; ++i)
        ordered = rowCells_[i - 1].column < rowCells_[i].column;
    if (!ordered) orderRowCells();
    auto last = std::find_if(rowCells_.rbegin(), rowCells_.rend(), [](const PendingCell& c) { return c.counts; });
    // No cell counts: the row's text is taken back and no StoredRow is made, so finish leaves a
    // null row or, past the last stored row, none.
    if (last == rowCells_.rend()) {
        rows_.text_.resize(rowTextStart_);
        return;
    }
    rows_.text_.resize(last->end);

    // Texts are in place, those of cells that do not count empty: the cells that count are kept.
    const std::size_t firstCell = rows_.cellEnds_.size();
    for (auto cell = rowCells_.begin(); cell != last.base(); ++cell) {
        // Skipping a cell here is sound only while its text is empty; otherwise its bytes would
        // fall to the next cell kept.
        if (!cell->counts) continue;
        rows_.cellEnds_.push_back(cell->end);
        rows_.cellColumns_.push_back(static_cast<std::uint32_t>(cell->column - 1));
    }
    // An equal number clears the flag too, so that orderRows merges the two.
    if (!stored_.empty() && stored_.back().number >= rowNumber_) inOrder_ = false;
    stored_.push_back({rowNumber_, firstCell, rows_.cellEnds_.size() - firstCell});
    if (failure_) {
        // A buffer that moves holds its old copy too, half its new size, while it does.
        const std::uint64_t held = rows_.text_.capacity() + rows_.cellEnds_.capacity() * sizeof(std::size_t) +
                                   rows_.cellColumns_.capacity() * sizeof(std::uint32_t) +
                                   stored_.capacity() * sizeof(StoredRow);
        failure_ = charge_.to(held + held / 2);
    }
}

void SheetRowsBuilder::orderRows() {
    std::stable_sort(stored_.begin(), stored_.end(),
                     [](const StoredRow& a, const StoredRow& b) { return a.number < b.number; });
    SheetRows ordered;
    std::vector<StoredRow> merged;
    struct Cell {
        std::uint32_t column;
        std::size_t index;  // in rows_, so later stored rows come later
    };
    std::vector<Cell> cells;
    for (std::size_t i = 0; i < stored_.size();) {
        // Rows stored twice under one number are merged: per column, the last non-empty text; the
        // widest of them gives the width.
        std::size_t j = i;
        cells.clear();
        for (; j < stored_.size() && stored_[j].number == stored_[i].number; ++j)
            for (std::size_t k = stored_[j].firstCell; k < stored_[j].firstCell + stored_[j].cells; ++k)
                cells.push_back({rows_.cellColumns_[k], k});
        std::stable_sort(cells.begin(), cells.end(), [](const Cell& a, const Cell& b) { return a.column < b.column; });
        // cells is not empty here, because endRow stores a row only when at least one of its cells
        // counts.
        const std::uint32_t widest = cells.back().column;
        const std::size_t firstCell = ordered.cellEnds_.size();
        for (std::size_t c = 0; c < cells.size();) {
            std::size_t d = c;
            std::string_view text;
            for (; d < cells.size() && cells[d].column == cells[c].column; ++d)
                if (!rows_.text(cells[d].index).empty()) text = rows_.text(cells[d].index);
            // An empty text can go, as cell() answers empty for a missing column anyway. The
            // widest column stays even when empty, because cellCount() takes the width from the
            // last stored cell.
            if (!text.empty() || cells[c].column == widest) {
                ordered.text_.append(text);
                ordered.cellEnds_.push_back(ordered.text_.size());
                ordered.cellColumns_.push_back(cells[c].column);
            }
            c = d;
        }
        merged.push_back({stored_[i].number, firstCell, ordered.cellEnds_.size() - firstCell});
        i = j;
    }
    rows_ = std::move(ordered);
    stored_ = std::move(merged);
}

SheetRows SheetRowsBuilder::finish() {
    if (!inOrder_) orderRows();
    std::size_t rowCount = stored_.empty() ? 0 : stored_.back().number;
    // Stored rows 2 with three cells and 4 with one give {0,0,3,3,4}: rows 1 and 3 start where the
    // next row starts, which is what isNullRow tests.
    rows_.rowStarts_.assign(rowCount + 1, 0);
    std::size_t next = 0, cells = 0;
    for (std::size_t row = 1; row <= rowCount; ++row) {
        rows_.rowStarts_[row - 1] = cells;
        if (next < stored_.size() && stored_[next].number == row) cells += stored_[next++].cells;
    }
    rows_.rowStarts_[rowCount] = cells;
    if (rowCount == 0) rows_.rowStarts_.clear();
    // The rows are moved out before the builder is replaced by a fresh one. That also resets
    // failure_, so failure() has to be read before finish.
    SheetRows done = std::move(rows_);
    *this = SheetRowsBuilder();
    return done;
}

}  // namespace tabulon
