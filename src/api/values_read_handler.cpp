#include "api/values_read_handler.hpp"

#include <algorithm>

#include "api/value_render.hpp"
#include "api/values_session.hpp"
#include "workbook/read/stored_cells.hpp"

namespace tabulon {
namespace {

OrFailure<json::Object> readRange(WorkbookSession& session, const std::string& text, const ValuesReadRequest& request) {
    OrFailure<A1Range> parsed = valuesRange(text);
    if (auto* error = std::get_if<Failure>(&parsed)) return std::move(*error);
    const A1Range& range = std::get<A1Range>(parsed);
    OrFailure<std::string> sheet = valuesSheet(session, range);
    if (auto* error = std::get_if<Failure>(&sheet)) return std::move(*error);
    const std::string& sheetName = std::get<std::string>(sheet);

    const CellWindow window{range.first, range.wholeSheet ? CellCoordinates{0, 0} : range.last};
    Result<SheetCells> cells = readStoredCells(session, sheetName, window, request.valueRender == ValueRender::Formula);
    if (!cells) return Failure{500, "Failed to read sheet data: " + cells.error(), "open_failed"};
    // Open ends close at the sheet's last row and column; a range past them keeps its first cell.
    CellCoordinates first = range.first, last = range.last;
    if (last.column == 0) last.column = std::max(cells->lastColumn, first.column);
    if (last.row == 0) last.row = std::max(cells->lastRow, first.row);
    const RenderOptions options{request.valueRender, request.dateRender, request.byColumns};
    json::Object data;
    data.emplace("major_dimension", request.byColumns ? "columns" : "rows");
    data.emplace("range", formatA1Range(sheetName, first, last));
    data.emplace("sheet_rows", static_cast<std::int64_t>(cells->lastRow));
    data.emplace("values", renderValues(*cells, first, last, options, session));
    return data;
}

// Opens the workbook once and reads every range of the request.
OrFailure<json::Array> readValues(const http::Context& ctx, bool batch) {
    OrFailure<ValuesReadRequest> parsed = parseValuesReadRequest(ctx.request().body(), batch);
    if (Failure* failed = std::get_if<Failure>(&parsed)) return std::move(*failed);
    const ValuesReadRequest& request = std::get<ValuesReadRequest>(parsed);
    ctx.noteFilePath(request.filePath);
    OrFailure<OpenedWorkbook> opened = openValuesWorkbook(request.filePath, MissingFile::isBadRequest);
    if (Failure* failed = std::get_if<Failure>(&opened)) return std::move(*failed);
    WorkbookSession& session = std::get<OpenedWorkbook>(opened).session;
    json::Array ranges;
    for (const std::string& range : request.ranges) {
        OrFailure<json::Object> read = readRange(session, range, request);
        if (Failure* failed = std::get_if<Failure>(&read)) return std::move(*failed);
        ranges.emplace_back(std::move(std::get<json::Object>(read)));
    }
    return ranges;
}

}  // namespace

RouteReply getValues(const http::Context& ctx) {
    OrFailure<json::Array> ranges = readValues(ctx, false);
    if (Failure* failed = std::get_if<Failure>(&ranges)) return std::move(*failed);
    return Success{std::move(std::get<json::Array>(ranges).front()), "Values read successfully"};
}

RouteReply batchGetValues(const http::Context& ctx) {
    OrFailure<json::Array> ranges = readValues(ctx, true);
    if (Failure* failed = std::get_if<Failure>(&ranges)) return std::move(*failed);
    return Success{json::Object{{"value_ranges", std::move(std::get<json::Array>(ranges))}},
                   "Values read successfully"};
}

}  // namespace tabulon
