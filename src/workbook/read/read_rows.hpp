#pragma once
// All rows of a worksheet as display texts, streamed from the sheet part without building a tree.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "result.hpp"
#include "workbook/read/json_rows.hpp"
#include "workbook/read/sheet_outline.hpp"
#include "workbook/read/sheet_read_options.hpp"
#include "workbook/read/sheet_rows.hpp"
#include "workbook/session.hpp"

namespace tabulon {

// The rows as the read reply's JSON. Goes through lookupWorksheet first; fails with its texts,
// the parser's text for a damaged part, or parseCellRef's text for a stored cell reference it
// rejects.
Result<JsonRows> readSheetRows(WorkbookSession& session, std::string_view sheetName);

struct SheetOutlineContents {
    SheetOutline outline;
    std::vector<std::string> mergedRanges;  // as readMergedRanges lists them
};

// The outline of the rows, with `leadingRows` leading rows, and the merged ranges in one pass over
// the part; fails where readSheetRows fails, and then says nothing of the merged ranges.
Result<SheetOutlineContents> readSheetOutline(WorkbookSession& session, std::string_view sheetName,
                                              std::size_t leadingRows);

// The rows of a worksheet part's XML, with the workbook's shared strings and cell formats.
Result<SheetRows> readSheetPart(std::string_view xml, const SharedStrings& strings, CellFormats& formats,
                                const SheetReadOptions& options = {});
Result<SheetOutline> readSheetPartOutline(std::string_view xml, const SharedStrings& strings, CellFormats& formats,
                                          std::size_t leadingRows, const SheetReadOptions& options = {});
Result<JsonRows> readSheetPartAsJson(std::string_view xml, const SharedStrings& strings, CellFormats& formats,
                                     const SheetReadOptions& options = {});

}  // namespace tabulon
