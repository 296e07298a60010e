/*
 * Answers the two read routes through one path: parse the body, open the workbook once, then
 * resolve, load and render each range in request order. The single route is the batch path with
 * exactly one range, unwrapped at the end. The first failure ends the request, so a reply never
 * holds only some of its ranges.
 */
#include "api/values_read_handler.hpp"

#include <algorithm>

#include "api/value_render.hpp"
#include "api/values_range.hpp"
#include "api/values_session.hpp"
#include "workbook/read/stored_cell_table.hpp"
#include "workbook/read/stored_cells.hpp"
#include "workbook/sheet_lookup.hpp"

namespace tabulon {
namespace {

// With the cache on, the sheet's whole table of cells is kept, and every window cut from it.
Result<SheetCells> storedCells(WorkbookLease& lease, const std::string& sheetName, const CellWindow& window,
                               bool formulas) {
    WorkbookSession& session = lease.session();
    // Without a kept workbook there is nothing to reuse a table for, so only the window is read.
    if (!lease.kept()) return readStoredCells(session, sheetName, window, formulas);
    Result<const SheetInfo*> sheet = lookupWorksheet(session, sheetName);
    RETURN_IF_ERROR(sheet);
    const std::string& part = (*sheet)->part;
    Result<std::shared_ptr<const StoredCellTable>> table =
        lease.getOrMake<StoredCellTable>((formulas ? "with formulas " : "") + part, part,
                                         [&] { return readStoredCellTable(session, sheetName, formulas); },
                                         [](const StoredCellTable& read) { return read.memoryBytes(); });
    RETURN_IF_ERROR(table);
    return (*table)->window(window);
}

OrFailure<json::Object> readRange(WorkbookLease& lease, const std::string& text, const ValuesReadRequest& request) {
    WorkbookSession& session = lease.session();
    OrFailure<ValuesRange> resolved = resolveValuesRange(session, text, RangeUse::Read);
    if (auto* error = std::get_if<Failure>(&resolved)) return std::move(*error);
    const A1Range& range = std::get<ValuesRange>(resolved).cells;
    // The sheet is set on each successful read: resolveValuesRange leaves onSheet out only for
    // writes.
    const std::string& sheetName = *range.sheet;

    // A 0 in the last cell marks an open end, so the whole sheet is a window open both ways.
    const CellWindow window{range.first, range.wholeSheet ? CellCoordinates{0, 0} : range.last};
    Result<SheetCells> cells = storedCells(lease, sheetName, window, request.valueRender == ValueRender::Formula);
    if (!cells) return Failure{500, "Failed to read sheet data: " + cells.error(), "open_failed"};
    // Open ends close at the sheet's last row and column; a range past them keeps its first cell.
    CellCoordinates first = range.first, last = range.last;
    if (last.column == 0) last.column = std::max(cells->lastColumn, first.column);
    // With first row 5 on a sheet that ends at row 3, max(3, 5) closes the range at row 5, so last
    // never comes before first.
    if (last.row == 0) last.row = std::max(cells->lastRow, first.row);
    const RenderOptions options{request.valueRender, request.dateRender, request.byColumns};
    json::Object data;
    data.emplace("major_dimension", request.byColumns ? "columns" : "rows");
    // The reply names the range after its ends are closed, so the caller sees the cells that were
    // really covered.
    data.emplace("range", formatA1Range(sheetName, first, last));
    data.emplace("sheet_rows", static_cast<std::int64_t>(cells->lastRow));
    Result<json::RawJson> values = renderValues(*cells, first, last, options, session);
    if (!values) return Failure{500, "Failed to read sheet data: " + values.error(), "open_failed"};
    data.emplace("values", std::move(values).value());
    return data;
}

// Opens the workbook once and reads every range of the request.
OrFailure<json::Array> readValues(const http::Context& ctx, bool batch) {
    OrFailure<ValuesReadRequest> parsed = parseValuesReadRequest(ctx.request().body(), batch);
    if (Failure* failed = std::get_if<Failure>(&parsed)) return std::move(*failed);
    const ValuesReadRequest& request = std::get<ValuesReadRequest>(parsed);
    // Noted before the workbook is opened, so that the path is on record when opening fails.
    ctx.noteFilePath(request.filePath);
    OrFailure<SharedWorkbook> opened = openSharedValuesWorkbook(request.filePath);
    if (Failure* failed = std::get_if<Failure>(&opened)) return std::move(*failed);
    // The lease lives inside `opened`, which has to outlast the loop below.
    WorkbookLease& lease = std::get<SharedWorkbook>(opened).lease;
    json::Array ranges;
    for (const std::string& range : request.ranges) {
        OrFailure<json::Object> read = readRange(lease, range, request);
        if (Failure* failed = std::get_if<Failure>(&read)) return std::move(*failed);
        ranges.emplace_back(std::move(std::get<json::Object>(read)));
    }
    return ranges;
}

}  // namespace

RouteReply getValues(const http::Context& ctx) {
    OrFailure<json::Array> ranges = readValues(ctx, false);
    if (Failure* failed = std::get_if<Failure>(&ranges)) return std::move(*failed);
    // The list has exactly one element here: parsing without `batch` adds one range, and a failed
    // read has already returned.
    return Success{std::move(std::get<json::Array>(ranges).front()), "Values read successfully"};
}

RouteReply batchGetValues(const http::Context& ctx) {
    OrFailure<json::Array> ranges = readValues(ctx, true);
    if (Failure* failed = std::get_if<Failure>(&ranges)) return std::move(*failed);
    return Success{json::Object{{"value_ranges", std::move(std::get<json::Array>(ranges))}},
                   "Values read successfully"};
}

}  // namespace tabulon
