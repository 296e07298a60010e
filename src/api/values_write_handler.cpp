/*
 * Turns a values request into cells of one worksheet and saves the workbook. Both routes take the
 * same path: the body is parsed, the file path checked and then locked, the workbook opened, the
 * cells written into the session, and the session saved. A failure before the save returns at
 * once, so what has already changed in the session is not saved. An update starts at the range's
 * first cell; an append starts below the table found from the range, or at that first cell when
 * there is no table.
 */
#include "api/values_write_handler.hpp"

#include <algorithm>
#include <set>

#include "api/path_admission.hpp"
#include "api/shared_workbook.hpp"
#include "api/value_input.hpp"
#include "api/values_placement.hpp"
#include "api/values_range.hpp"
#include "api/values_session.hpp"
#include "files/path_lock.hpp"
#include "workbook/read/filled_cells.hpp"
#include "workbook/write/cell_text.hpp"
#include "workbook/write/cell_value.hpp"
#include "workbook/write/worksheet_editor.hpp"

namespace tabulon {
namespace {

Failure writeFailed(const std::string& text) { return {500, "Failed to write values: " + text, "write_failed"}; }

json::Object writtenReply(std::int64_t cells, std::int64_t columns, std::int64_t rows, const std::string& range) {
    return json::Object{
        {"updated_cells", cells}, {"updated_columns", columns}, {"updated_range", range}, {"updated_rows", rows}};
}

using CellValues = std::vector<std::pair<CellCoordinates, CellValue>>;

// The value each cell takes; value_too_long for a text longer than a cell holds.
OrFailure<CellValues> cellValues(const ValuesPlacement& placement, const ValuesWriteRequest& request,
                                 const std::string& sheet, bool date1904) {
    CellValues cells;
    for (std::size_t r = 0; r < placement.rows.size(); ++r)
        for (std::size_t c = 0; c < placement.rows[r].size(); ++c) {
            const json::Value& value = placement.rows[r][c];
            // A null leaves its cell as it is and is not counted in the reply.
            if (value.is<std::nullptr_t>()) continue;
            // Offsets are added to the first cell: from B2, r = 1 and c = 2 give D3.
            const CellCoordinates at{placement.first.column + static_cast<int>(c),
                                     placement.first.row + static_cast<int>(r)};
            CellValue cell = cellValueOf(value, request.valueInput, date1904);
            // The limit counts UTF-16 units, not bytes, and one text over it fails the whole
            // request before any cell is written.
            if (cell.kind == CellValue::Kind::Text && cellTextUnits(cell.text) > maxCellTextUnits)
                return Failure{400,
                               "Value too long: the text for " + formatA1Range(sheet, at, at) + " has " +
                                   std::to_string(cellTextUnits(cell.text)) + " UTF-16 units; a cell holds up to " +
                                   std::to_string(maxCellTextUnits),
                               "value_too_long"};
            cells.emplace_back(at, std::move(cell));
        }
    return cells;
}

OrFailure<json::Object> writeValues(WorkbookSession& session, const ValuesWriteRequest& request, bool append) {
    OrFailure<ValuesRange> resolved = resolveValuesRange(session, request.range, RangeUse::Write);
    if (auto* error = std::get_if<Failure>(&resolved)) return std::move(*error);
    const A1Range& range = std::get<ValuesRange>(resolved).cells;
    const std::string& sheetName = *range.sheet;
    const bool existed = !std::get<ValuesRange>(resolved).addsSheet;
    // The sheet is added before the values are checked; if a later check fails, the caller returns
    // without saving it.
    if (!existed) {
        Result<std::size_t> added = session.addWorksheet(sheetName);
        if (!added) return Failure{400, "Invalid range: " + added.error(), "invalid_range"};
    }

    // An append looks for the table among the cells as they are, before anything changes.
    CellCoordinates first = range.first;
    std::optional<FilledCells> filled;
    if (append && existed) {
        Result<FilledCells> read = FilledCells::read(session, sheetName);
        if (!read) return writeFailed(read.error());
        filled = std::move(read).value();
        // Only the table's left column and bottom row matter: a table in B2:D5 makes the append
        // start at B6.
        if (std::optional<CellArea> table = filled->tableFrom({range.first, range.last}))
            first = {table->first.column, table->last.row + 1};
    }
    std::size_t columns = 0;
    for (const json::Array& row : request.values) columns = std::max(columns, row.size());
    const auto rows = static_cast<std::int64_t>(request.values.size());
    // Nothing to write is a success, and the caller still saves, so a sheet added above is kept.
    // It has to return here because zero columns would put the last cell left of the first.
    if (rows == 0 || columns == 0) return writtenReply(0, 0, 0, formatA1Range(sheetName, first, first));
    // Summed in 64 bits, so a huge count can't wrap around before the comparison.
    if (static_cast<std::int64_t>(first.column) + static_cast<std::int64_t>(columns) - 1 > maxColumnNumber ||
        static_cast<std::int64_t>(first.row) + rows - 1 > maxRowNumber)
        return Failure{400, "Invalid range: the values run past the end of the sheet", "invalid_range"};
    const CellCoordinates last{first.column + static_cast<int>(columns) - 1, first.row + static_cast<int>(rows) - 1};
    // A single cell or a whole sheet only says where to start, so the block may be larger.
    // Otherwise it must fit: three rows into A1:B2 end at row 3, past row 2, and are refused. A
    // zero last column or row leaves that side unbounded.
    if (!append && !range.singleCell() && !range.wholeSheet &&
        ((range.last.column && last.column > range.last.column) || (range.last.row && last.row > range.last.row)))
        return Failure{400,
                       "Invalid range: " + std::to_string(rows) + " rows of up to " + std::to_string(columns) +
                           " values do not fit " + request.range,
                       "invalid_range"};

    const ValuesPlacement placement{request.values, first};
    OrFailure<CellValues> values = cellValues(placement, request, sheetName, session.date1904());
    if (Failure* failed = std::get_if<Failure>(&values)) return std::move(*failed);
    Result<WorksheetEditor*> editor = session.editWorksheet(sheetName);
    if (!editor) return writeFailed(editor.error());
    // Set only for an append, without overwrite, to a sheet that was already there; an update or a
    // new sheet passes null.
    const FilledCells* mustStayEmpty = filled && !request.overwrite ? &*filled : nullptr;
    if (std::optional<Failure> refused = refusedPlacement(placement, {first, last}, **editor, mustStayEmpty, sheetName))
        return std::move(*refused);
    (*editor)->writeWithin(first, last);
    // Sets count each row and column once, and only where a value was written: [1, null] and [2,
    // null] give 2 cells, 1 column and 2 rows, while the reported range still covers both columns.
    std::set<int> touchedRows, touchedColumns;
    for (const auto& [at, value] : std::get<CellValues>(values)) {
        Status written = session.writeCellValue(**editor, at, value);
        if (!written) return writeFailed(written.error());
        touchedRows.insert(at.row);
        touchedColumns.insert(at.column);
    }
    const auto cells = static_cast<std::int64_t>(std::get<CellValues>(values).size());
    return writtenReply(cells, static_cast<std::int64_t>(touchedColumns.size()),
                        static_cast<std::int64_t>(touchedRows.size()), formatA1Range(sheetName, first, last));
}

RouteReply writeValuesRoute(const http::Context& ctx, bool append) {
    OrFailure<ValuesWriteRequest> parsed = parseValuesWriteRequest(ctx.request().body(), append);
    if (Failure* failed = std::get_if<Failure>(&parsed)) return std::move(*failed);
    const ValuesWriteRequest& request = std::get<ValuesWriteRequest>(parsed);
    ctx.noteFilePath(request.filePath);

    // The served folder is checked before the lock, whose file lies beside the workbook.
    if (std::optional<Failure> refused = refusalOfOutsidePath(request.filePath)) return std::move(*refused);
    // Held until the function returns, so the open, the changes and the save happen under one
    // lock.
    const WorkbookPathLock lock(request.filePath);
    OrFailure<OpenedWorkbook> opened = openValuesWorkbook(request.filePath, MissingFile::makesWorkbook);
    if (Failure* failed = std::get_if<Failure>(&opened)) return std::move(*failed);
    WorkbookSession& session = std::get<OpenedWorkbook>(opened).session;
    OrFailure<json::Object> written = writeValues(session, request, append);
    if (Failure* failed = std::get_if<Failure>(&written)) return std::move(*failed);
    const Status saved = saveWorkbook(session, request.filePath);
    if (!saved) return Failure{500, "Failed to save Excel file: " + saved.error(), "write_failed"};
    return Success{std::move(std::get<json::Object>(written)),
                   append ? "Values appended successfully" : "Values updated successfully"};
}

}  // namespace

RouteReply updateValues(const http::Context& ctx) { return writeValuesRoute(ctx, false); }
RouteReply appendValues(const http::Context& ctx) { return writeValuesRoute(ctx, true); }

}  // namespace tabulon
