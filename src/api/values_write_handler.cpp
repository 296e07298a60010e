#include "api/values_write_handler.hpp"

#include <algorithm>
#include <set>

#include "api/shared_workbook.hpp"
#include "api/value_input.hpp"
#include "api/values_session.hpp"
#include "files/path_lock.hpp"
#include "workbook/read/stored_cells.hpp"
#include "workbook/write/cell_value.hpp"
#include "workbook/write/worksheet_editor.hpp"

namespace tabulon {
namespace {

Failure writeFailed(const std::string& text) { return {500, "Failed to write values: " + text, "write_failed"}; }

// The row below the last one holding a value in the range's columns, from the range's first row on.
Result<int> appendRow(WorkbookSession& session, const std::string& sheet, const A1Range& range) {
    const CellWindow columns{range.first, {range.wholeSheet ? 0 : range.last.column, 0}};
    Result<SheetCells> cells = readStoredCells(session, sheet, columns, false);
    RETURN_IF_ERROR(cells);
    return cells->cells.empty() ? range.first.row : std::max(range.first.row, cells->cells.back().row + 1);
}

OrFailure<json::Object> writeValues(WorkbookSession& session, const ValuesWriteRequest& request, const A1Range& range,
                                    bool append) {
    bool existed = true;
    if (range.sheet && !session.findSheetIndex(*range.sheet)) {
        Result<std::size_t> added = session.addWorksheet(*range.sheet);
        if (!added) return Failure{400, "Invalid range: " + added.error(), "invalid_range"};
        existed = false;
    }
    OrFailure<std::string> sheet = valuesSheet(session, range);
    if (auto* error = std::get_if<Failure>(&sheet)) return std::move(*error);
    const std::string& sheetName = std::get<std::string>(sheet);

    CellCoordinates first = range.first;
    if (append && existed) {
        Result<int> row = appendRow(session, sheetName, range);
        if (!row) return writeFailed(row.error());
        first.row = *row;
    }
    std::size_t columns = 0;
    for (const json::Array& row : request.values) columns = std::max(columns, row.size());
    const auto rows = static_cast<std::int64_t>(request.values.size());
    if (rows == 0 || columns == 0)
        return json::Object{{"updated_cells", 0},
                            {"updated_columns", 0},
                            {"updated_rows", 0},
                            {"updated_range", formatA1Range(sheetName, first, first)}};
    const CellCoordinates last{first.column + static_cast<int>(columns) - 1, first.row + static_cast<int>(rows) - 1};
    if (static_cast<std::int64_t>(first.column) + static_cast<std::int64_t>(columns) - 1 > maxColumnNumber ||
        static_cast<std::int64_t>(first.row) + rows - 1 > maxRowNumber)
        return Failure{400, "Invalid range: the values run past the end of the sheet", "invalid_range"};
    if (!append && !range.singleCell() && !range.wholeSheet &&
        ((range.last.column && last.column > range.last.column) || (range.last.row && last.row > range.last.row)))
        return Failure{400,
                       "Invalid range: " + std::to_string(rows) + " rows of up to " + std::to_string(columns) +
                           " values do not fit " + request.range,
                       "invalid_range"};

    Result<WorksheetEditor*> editor = session.editWorksheet(sheetName);
    if (!editor) return writeFailed(editor.error());
    if (Status fits = (*editor)->checkTableArea(first, last); !fits) return writeFailed(fits.error());
    std::set<int> touchedRows, touchedColumns;
    std::int64_t cells = 0;
    for (std::size_t r = 0; r < request.values.size(); ++r) {
        for (std::size_t c = 0; c < request.values[r].size(); ++c) {
            const json::Value& value = request.values[r][c];
            if (value.is<std::nullptr_t>()) continue;
            const CellCoordinates at{first.column + static_cast<int>(c), first.row + static_cast<int>(r)};
            Status written =
                session.writeCellValue(**editor, at, cellValueOf(value, request.valueInput, session.date1904()));
            if (!written) return writeFailed(written.error());
            ++cells;
            touchedRows.insert(at.row);
            touchedColumns.insert(at.column);
        }
    }
    return json::Object{{"updated_cells", cells},
                        {"updated_columns", static_cast<std::int64_t>(touchedColumns.size())},
                        {"updated_range", formatA1Range(sheetName, first, last)},
                        {"updated_rows", static_cast<std::int64_t>(touchedRows.size())}};
}

RouteReply writeValuesRoute(const http::Context& ctx, bool append) {
    OrFailure<ValuesWriteRequest> parsed = parseValuesWriteRequest(ctx.request().body());
    if (Failure* failed = std::get_if<Failure>(&parsed)) return std::move(*failed);
    const ValuesWriteRequest& request = std::get<ValuesWriteRequest>(parsed);
    ctx.noteFilePath(request.filePath);
    OrFailure<A1Range> range = valuesRange(request.range);
    if (Failure* failed = std::get_if<Failure>(&range)) return std::move(*failed);

    const WorkbookPathLock lock(request.filePath);
    OrFailure<OpenedWorkbook> opened = openValuesWorkbook(request.filePath, MissingFile::makesWorkbook);
    if (Failure* failed = std::get_if<Failure>(&opened)) return std::move(*failed);
    WorkbookSession& session = std::get<OpenedWorkbook>(opened).session;
    OrFailure<json::Object> written = writeValues(session, request, std::get<A1Range>(range), append);
    if (Failure* failed = std::get_if<Failure>(&written)) return std::move(*failed);
    const Status saved = session.saveAs(request.filePath);
    forgetSharedWorkbook(request.filePath);
    if (!saved) return Failure{500, "Failed to save Excel file: " + saved.error(), "write_failed"};
    return Success{std::move(std::get<json::Object>(written)),
                   append ? "Values appended successfully" : "Values updated successfully"};
}

}  // namespace

RouteReply updateValues(const http::Context& ctx) { return writeValuesRoute(ctx, false); }
RouteReply appendValues(const http::Context& ctx) { return writeValuesRoute(ctx, true); }

}  // namespace tabulon
