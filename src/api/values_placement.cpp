/*
 * Checks a values write against the sheet before any cell changes. Merged ranges are tested first,
 * then array formula ranges, then filled cells, and the first clash found is the failure returned.
 * Each test cuts the range down to the written area and counts the cells there that get a non-null
 * value, so nulls and short rows cause no refusal.
 */
#include "api/values_placement.hpp"

#include <algorithm>

#include "workbook/a1_range.hpp"

namespace tabulon {
namespace {

// The cells the area and the range have in common; none when they meet nowhere.
std::optional<CellArea> commonArea(CellArea area, const WorksheetEditor::Range& range) {
    // The overlap runs from the larger of the firsts to the smaller of the lasts: A1:C3 and B2:D5
    // share B2:C3. Ranges that do not meet give a first past the last.
    const CellArea common{{std::max(area.first.column, range.first.column), std::max(area.first.row, range.first.row)},
                          {std::min(area.last.column, range.last.column), std::min(area.last.row, range.last.row)}};
    if (common.first.column > common.last.column || common.first.row > common.last.row) return std::nullopt;
    return common;
}

// The cells of the area that values are aimed at, by rows.
std::vector<CellCoordinates> aimedCells(const ValuesPlacement& placement, CellArea area) {
    std::vector<CellCoordinates> cells;
    for (int row = area.first.row; row <= area.last.row; ++row)
        for (int column = area.first.column; column <= area.last.column; ++column)
            if (placement.valueAt({column, row})) cells.push_back({column, row});
    return cells;
}

Failure conflict(const std::string& why) { return {409, "Conflict: " + why, "conflict"}; }

}  // namespace

const json::Value* ValuesPlacement::valueAt(CellCoordinates at) const {
    const auto row = static_cast<std::size_t>(at.row - first.row);
    const auto column = static_cast<std::size_t>(at.column - first.column);
    // The signed comparisons must come first: a cell above or left of `first` has wrapped to a
    // huge index in the casts. Rows may differ in length, so the column is checked against its own
    // row.
    if (at.row < first.row || at.column < first.column || row >= rows.size() || column >= rows[row].size())
        return nullptr;
    const json::Value& value = rows[row][column];
    return value.is<std::nullptr_t>() ? nullptr : &value;
}

std::optional<Failure> refusedPlacement(const ValuesPlacement& placement, CellArea area, const WorksheetEditor& editor,
                                        const FilledCells* filled, const std::string& sheet) {
    for (const WorksheetEditor::Range& merge : editor.mergedRanges()) {
        const std::optional<CellArea> common = commonArea(area, merge);
        if (!common) continue;
        const std::vector<CellCoordinates> aimed = aimedCells(placement, *common);
        const std::string name = formatA1Range(sheet, merge.first, merge.last);
        if (aimed.size() > 1)
            return Failure{409,
                           "Merged range: " + std::to_string(aimed.size()) + " values are aimed at the merged range " +
                               name + ", which holds one value",
                           "merged_range"};
        // For the merge B2:C2, a lone value for B2 passes and a lone value for C2 is refused.
        if (aimed.size() == 1 && !(aimed.front() == merge.first))
            return Failure{409,
                           "Merged range: the value for " + formatA1Range(sheet, aimed.front(), aimed.front()) +
                               " lies inside the merged range " + name + ", whose value is in its first cell",
                           "merged_range"};
    }
    for (const WorksheetEditor::Range& array : editor.arrayFormulaRanges()) {
        const std::optional<CellArea> common = commonArea(area, array);
        if (!common) continue;
        const auto written = static_cast<std::int64_t>(aimedCells(placement, *common).size());
        // The factors are widened before they are multiplied, as a range of 1048576 rows by 16384
        // columns has more cells than 32 bits can count.
        const std::int64_t size = std::int64_t{array.last.column - array.first.column + 1} *
                                  std::int64_t{array.last.row - array.first.row + 1};
        // For the array range B1:B3, two values are refused, while three replace it whole and none
        // leaves it alone.
        if (written > 0 && written < size)
            return conflict("the values change part of the array formula range " +
                            formatA1Range(sheet, array.first, array.last) + ", which changes only as a whole");
    }
    // Without `filled` no cell is tested for holding a value. With it, the first filled cell by
    // rows is the one named.
    if (filled)
        for (const CellCoordinates& at : aimedCells(placement, area))
            if (filled->holds(at))
                return conflict("the cell " + formatA1Range(sheet, at, at) +
                                " holds a value; nothing was written (insert_data \"overwrite\" writes over it)");
    return std::nullopt;
}

}  // namespace tabulon
