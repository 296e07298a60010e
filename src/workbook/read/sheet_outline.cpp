#include "workbook/read/sheet_outline.hpp"

#include <algorithm>

namespace tabulon {

bool SheetOutline::append(const SheetOutline& later) {
    if (later.firstRow_ == 0) return true;
    if (later.firstRow_ <= rowCount_) return false;
    // Its rows all come after these, so its leading rows follow these leading rows.
    leading_.append(later.leading_);
    if (firstRow_ == 0) firstRow_ = later.firstRow_;
    rowCount_ = later.rowCount_;
    return true;
}

SheetOutlineBuilder::SheetOutlineBuilder(std::size_t leadingRows)
    : leadingRows_(std::max<std::size_t>(leadingRows, 1)) {}

void SheetOutlineBuilder::beginRow(std::size_t rowNumber) {
    rowNumber_ = rowNumber;
    inLeading_ = rowNumber <= leadingRows_;
    if (inLeading_) leading_.beginRow(rowNumber);
    cells_.clear();
}

void SheetOutlineBuilder::addCell(std::size_t column, std::string_view text, bool counts) {
    if (inLeading_) leading_.addCell(column, text, counts);
    cells_.emplace_back(column, counts);
}

void SheetOutlineBuilder::endRow() {
    if (inLeading_) leading_.endRow();
    // As SheetRowsBuilder lays a row out: where a column repeats, the cell stored last wins, and
    // the row has cells when a cell that counts is left.
    bool ordered = true;
    for (std::size_t i = 1; i < cells_.size() && ordered; ++i) ordered = cells_[i - 1].first < cells_[i].first;
    if (!ordered)
        std::stable_sort(cells_.begin(), cells_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    bool hasCells = false;
    for (std::size_t i = 0; i < cells_.size() && !hasCells; ++i)
        hasCells = cells_[i].second && (i + 1 == cells_.size() || cells_[i + 1].first != cells_[i].first);
    if (!hasCells) return;
    if (firstRow_ == 0 || rowNumber_ < firstRow_) firstRow_ = rowNumber_;
    lastRow_ = std::max(lastRow_, rowNumber_);
}

SheetOutline SheetOutlineBuilder::finish() {
    SheetOutline outline;
    outline.leading_ = leading_.finish();
    outline.firstRow_ = firstRow_;
    outline.rowCount_ = lastRow_;
    *this = SheetOutlineBuilder(leadingRows_);
    return outline;
}

}  // namespace tabulon
