#pragma once
// Ranges in A1 notation with an optional sheet: Data!B2:D10, 'My sheet'!A:C, 2:5, A2:D, C3, or a
// sheet name alone; whether a text names a sheet, cells or a defined name is up to the workbook.
#include <optional>
#include <string>
#include <string_view>

#include "formula/cell_ref.hpp"
#include "result.hpp"

namespace tabulon {

struct A1Range {
    std::optional<std::string> sheet;  // unquoted; none for the first sheet
    bool wholeSheet = false;           // a sheet name alone: its used range
    CellCoordinates first{1, 1};       // top left
    // Bottom right; 0 for an end left open (closed at the sheet's last column or row).
    CellCoordinates last{0, 0};

    bool singleCell() const { return !wholeSheet && first == last; }
};

// A range's text split after its sheet name: Data!B2 gives "Data" and "B2", 'It''s'!B2 gives
// "It's" and "B2", a quoted name alone gives the name and no cells, a text without "!" no sheet and
// the whole text. Fails on an unclosed quote, an empty name, or nothing after the "!".
struct RangeText {
    std::optional<std::string> sheet;
    std::string_view cells;
};
Result<RangeText> splitRangeText(std::string_view text);

// The cells of B2:D10, A:C, 2:5, A2:D or C3 (in either case, with dollar signs or not) on no sheet;
// none for anything else, such as a column past XFD, row 0, a row past 1048576 or R1C1.
std::optional<A1Range> parseA1Cells(std::string_view text);

// A range that names cells, with its sheet or not; fails with a text that names what is wrong.
Result<A1Range> parseA1Range(std::string_view text);

// The sheet name as a reference writes it: quoted (quotes doubled) unless it is a plain word that
// reads as no cell or column.
std::string referenceSheetName(std::string_view name);

// "Sheet!A1:B2", or "Sheet!A1" when the corners are one cell; the corners must lie on the sheet.
std::string formatA1Range(std::string_view sheet, CellCoordinates first, CellCoordinates last);

}  // namespace tabulon
