#include "workbook/read/sheet_rows.hpp"

#include <algorithm>
#include <cstdint>

#include "package/memory_pages.hpp"

namespace tabulon {

bool SheetRows::append(const SheetRows& later) {
    std::size_t first = 0;
    while (first < later.rowCount() && later.isNullRow(first)) ++first;
    if (first == later.rowCount()) return true;
    std::size_t rows = rowCount();
    if (first < rows) return false;
    // later's rows before `first` hold no cells, so its cell indexes count from this point.
    std::size_t cellOffset = cellEnds_.size(), textOffset = text_.size();
    if (!rowStarts_.empty()) rowStarts_.pop_back();
    for (std::size_t row = rows; row <= later.rowCount(); ++row)
        rowStarts_.push_back(cellOffset + later.rowStarts_[row]);
    for (std::size_t end : later.cellEnds_) cellEnds_.push_back(textOffset + end);
    text_ += later.text_;
    return true;
}

void SheetRowsBuilder::reserveFor(std::size_t xmlBytes) {
    // A cell with a value takes at least 16 bytes of XML ("<c><v>1</v></c>" and a separator).
    package::reserveInHugePages(rows_.cellEnds_, xmlBytes / 16);
    package::reserveInHugePages(rows_.text_, xmlBytes / 4);
    package::reserveInHugePages(stored_, xmlBytes / 64);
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
    for (std::size_t i = 1; i < rowCells_.size() && ordered; ++i)
        ordered = rowCells_[i - 1].column < rowCells_[i].column;
    if (!ordered) orderRowCells();
    auto last = std::find_if(rowCells_.rbegin(), rowCells_.rend(), [](const PendingCell& c) { return c.counts; });
    if (last == rowCells_.rend()) {
        rows_.text_.resize(rowTextStart_);
        return;
    }
    std::size_t lastColumn = last->column;
    rows_.text_.resize(last->end);

    // Texts are in place; what is left is the end of each column's text, gaps included.
    std::size_t firstCell = rows_.cellEnds_.size();
    std::size_t end = rowTextStart_;
    auto cell = rowCells_.begin();
    for (std::size_t column = 1; column <= lastColumn; ++column) {
        if (cell != rowCells_.end() && cell->column == column) end = (cell++)->end;
        rows_.cellEnds_.push_back(end);
    }
    if (!stored_.empty() && stored_.back().number >= rowNumber_) inOrder_ = false;
    stored_.push_back({rowNumber_, firstCell, lastColumn});
    if (failure_) {
        // A buffer that moves holds its old copy too, half its new size, while it does.
        const std::uint64_t held = rows_.text_.capacity() + rows_.cellEnds_.capacity() * sizeof(std::size_t) +
                                   stored_.capacity() * sizeof(StoredRow);
        failure_ = charge_.to(held + held / 2);
    }
}

void SheetRowsBuilder::orderRows() {
    std::stable_sort(stored_.begin(), stored_.end(),
                     [](const StoredRow& a, const StoredRow& b) { return a.number < b.number; });
    SheetRows ordered;
    std::vector<StoredRow> merged;
    auto cellText = [this](const StoredRow& row, std::size_t column) {
        std::size_t index = row.firstCell + column;
        std::size_t begin = index == 0 ? 0 : rows_.cellEnds_[index - 1];
        return std::string_view(rows_.text_).substr(begin, rows_.cellEnds_[index] - begin);
    };
    for (std::size_t i = 0; i < stored_.size();) {
        // Rows stored twice under one number are merged: per column, the last non-empty text.
        std::size_t j = i;
        std::size_t width = 0;
        for (; j < stored_.size() && stored_[j].number == stored_[i].number; ++j)
            width = std::max(width, stored_[j].cellCount);
        std::size_t firstCell = ordered.cellEnds_.size();
        for (std::size_t column = 0; column < width; ++column) {
            std::string_view text;
            for (std::size_t k = i; k < j; ++k)
                if (column < stored_[k].cellCount && !cellText(stored_[k], column).empty())
                    text = cellText(stored_[k], column);
            ordered.text_.append(text);
            ordered.cellEnds_.push_back(ordered.text_.size());
        }
        merged.push_back({stored_[i].number, firstCell, width});
        i = j;
    }
    rows_ = std::move(ordered);
    stored_ = std::move(merged);
}

SheetRows SheetRowsBuilder::finish() {
    if (!inOrder_) orderRows();
    std::size_t rowCount = stored_.empty() ? 0 : stored_.back().number;
    rows_.rowStarts_.assign(rowCount + 1, 0);
    std::size_t next = 0, cells = 0;
    for (std::size_t row = 1; row <= rowCount; ++row) {
        rows_.rowStarts_[row - 1] = cells;
        if (next < stored_.size() && stored_[next].number == row) cells += stored_[next++].cellCount;
    }
    rows_.rowStarts_[rowCount] = cells;
    if (rowCount == 0) rows_.rowStarts_.clear();
    SheetRows done = std::move(rows_);
    *this = SheetRowsBuilder();
    return done;
}

}  // namespace tabulon
