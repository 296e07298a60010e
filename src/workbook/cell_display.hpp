#pragma once
// The display text of one stored cell value, by the kind the cell's type attribute gives.
#include <cstddef>
#include <string>
#include <string_view>

#include "workbook/cell_formats.hpp"
#include "workbook/shared_strings.hpp"

namespace tabulon {

enum class StoredKind { SharedString, InlineString, Boolean, FormulaString, Date, Number, Other };

// The kind of a cell's t attribute; a cell without one holds a number.
StoredKind storedKindOf(std::string_view type);

// `stored` is the text of the cell's value (<v>), or of its inline string for InlineString.
void displayText(StoredKind kind, std::string_view stored, std::size_t styleIndex,
                 const SharedStrings& strings, CellFormats& formats, std::string& out);

// The General text of a stored number: the text itself when it is already in shortest form with
// at most 15 digits, else rounded to 15 significant digits; nothing when it is not a number.
std::optional<std::string> generalNumberText(std::string_view stored);

}  // namespace tabulon
