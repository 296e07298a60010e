#pragma once
// The first rows of a worksheet without the rest: for a read that wants the rows up to a given
// one, the sheet part (and the shared-string table) is inflated and parsed only as far as they reach.
#include <cstddef>
#include <optional>
#include <string_view>

#include "result.hpp"
#include "workbook/read/json_rows.hpp"
#include "workbook/session.hpp"

namespace tabulon {

// Rows 1..K as readSheetRows writes them, where K >= throughRow is the first row from throughRow on
// that holds a cell that counts: the sheet then has at least throughRow rows, and rows below
// throughRow are what a whole read gives. Nullopt when the whole sheet is needed: no such row,
// rows or cells out of order, a shared-string part that is missing or is the sheet's own part.
// Fails only where readSheetRows fails to find the sheet, with its texts.
//
// Nothing after row K is read, so what lies there goes unseen: a damaged part or shared-string
// table beyond the items used (the rows come back where a whole read would fail), and a row stored
// after K with a smaller number, which the file format forbids.
Result<std::optional<JsonRows>> readLeadingRows(WorkbookSession& session, std::string_view sheetName,
                                                std::size_t throughRow);

}  // namespace tabulon
