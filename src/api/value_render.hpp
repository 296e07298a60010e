#pragma once
// The cells of a rectangle as the values reply's lists: texts as shown, or typed values.
#include "api/values_requests.hpp"
#include "json/value.hpp"
#include "result.hpp"
#include "workbook/read/stored_cells.hpp"
#include "workbook/session.hpp"

namespace tabulon {

struct RenderOptions {
    ValueRender value = ValueRender::Formatted;
    DateRender dates = DateRender::Serial;
    bool byColumns = false;
};

// The values of the rectangle from `first` to `last` (both closed): one list per row (or column),
// trailing empty lists and trailing empty cells left out; an empty cell before the last of its
// list is "" when formatted, else null. The text is encoded JSON, its gaps as marks of empty runs.
// Fails when the text would not fit the memory the request may hold, or a number cannot be written.
Result<json::RawJson> renderValues(const SheetCells& cells, CellCoordinates first, CellCoordinates last,
                                   const RenderOptions& options, WorkbookSession& session);

}  // namespace tabulon
