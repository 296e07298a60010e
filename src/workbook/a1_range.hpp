#pragma once
// Ranges in A1 notation with an optional sheet: Data!B2:D10, 'My sheet'!A:C, 2:5, A2:D, C3, or a
// sheet name alone.
#include <optional>
#include <string>
#include <string_view>

#include "result.hpp"
#include "workbook/cell_ref.hpp"

namespace tabulon {

struct A1Range {
    std::optional<std::string> sheet;  // unquoted; none for the first sheet
    bool wholeSheet = false;           // a sheet name alone: its used range
    CellCoordinates first{1, 1};       // top left
    // Bottom right; 0 for an end left open (closed at the sheet's last column or row).
    CellCoordinates last{0, 0};

    bool singleCell() const { return !wholeSheet && first == last; }
};

// Fails with a text that names what is wrong.
Result<A1Range> parseA1Range(std::string_view text);

// The sheet name as a reference writes it: quoted (quotes doubled) unless it is a plain word that
// reads as no cell or column.
std::string referenceSheetName(std::string_view name);

// "Sheet!A1:B2", or "Sheet!A1" when the corners are one cell; the corners must lie on the sheet.
std::string formatA1Range(std::string_view sheet, CellCoordinates first, CellCoordinates last);

}  // namespace tabulon
