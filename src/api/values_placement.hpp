#pragma once
// Where a values write puts its values, and what it refuses before it changes a cell.
#include <optional>
#include <string>
#include <vector>

#include "api/route_reply.hpp"
#include "formula/cell_ref.hpp"
#include "json/value.hpp"
#include "workbook/read/filled_cells.hpp"
#include "workbook/write/worksheet_editor.hpp"

namespace tabulon {

// The request's rows from the cell `first` on: null or missing values leave their cells alone.
struct ValuesPlacement {
    const std::vector<json::Array>& rows;
    CellCoordinates first;

    // The value aimed at the cell; null when none is.
    const json::Value* valueAt(CellCoordinates at) const;
};

// 409 merged_range for a merged range that would be sent more than one value or one value past its
// first cell; 409 conflict for part of an array formula's range, or, with `filled`, for a cell that
// holds a value already. The failure names the range or the cell on `sheet`.
std::optional<Failure> refusedPlacement(const ValuesPlacement& placement, CellArea area, const WorksheetEditor& editor,
                                        const FilledCells* filled, const std::string& sheet);

}  // namespace tabulon
