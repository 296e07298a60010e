#pragma once
// The cells of a worksheet that hold a value, and the table of them that an append writes below.
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "formula/cell_ref.hpp"
#include "result.hpp"
#include "workbook/session.hpp"

namespace tabulon {

struct CellArea {
    CellCoordinates first, last;  // top left, bottom right
};

class FilledCells {
public:
    // The cells of the worksheet holding a value or a formula (an empty text holds none), and its
    // merged ranges; fails as readStoredCells does.
    static Result<FilledCells> read(WorkbookSession& session, std::string_view sheetName);

    bool holds(CellCoordinates at) const;

    // The table as a person sees it from the area (whose last column or row may be 0 for an open
    // end): it starts at the first row, at or below the area's first and not past its last, that
    // holds a value in the area's columns, and grows by the rows below that hold a value in its
    // columns, by the columns beside it that hold a value in its rows and by the whole of each
    // merged range it meets whose first cell holds a value, until none grows it. None when the
    // area's rows hold no value in its columns.
    std::optional<CellArea> tableFrom(CellArea area) const;

private:
    // Any value in the line (a row of byRow_, a column of byColumn_) from `from` to `to`.
    static bool lineHolds(const std::map<int, std::vector<int>>& lines, int line, int from, int to);

    std::map<int, std::vector<int>> byRow_;     // row -> its filled columns, in order
    std::map<int, std::vector<int>> byColumn_;  // column -> its filled rows, in order
    std::vector<CellArea> merges_;              // those whose first cell holds a value
};

}  // namespace tabulon
