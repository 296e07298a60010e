#pragma once
// The display text of one stored cell value, by the kind the cell's type attribute gives.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "workbook/cell_formats.hpp"
#include "workbook/shared_strings.hpp"

namespace tabulon {

enum class StoredKind { SharedString, InlineString, Boolean, FormulaString, Date, Number, Other };

// The kind of a cell's t attribute; a cell without one holds a number.
StoredKind storedKindOf(std::string_view type);

// The item a shared-string cell's value names; none for a value that is no index (the cell then
// shows its value as it stands).
std::optional<std::size_t> stringIndex(std::string_view text);

// `stored` is the text of the cell's value (<v>), or of its inline string for InlineString. The
// text is a view of `stored`, of the shared string, of a constant, or of `scratch` when it had to
// be made; it lasts as long as they do.
std::string_view displayText(StoredKind kind, std::string_view stored, std::size_t styleIndex,
                             const SharedStrings& strings, CellFormats& formats, std::string& scratch);

}  // namespace tabulon
