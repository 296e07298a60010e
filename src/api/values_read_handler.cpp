#include "api/values_read_handler.hpp"

#include <algorithm>

#include "api/session_guard.hpp"
#include "api/value_render.hpp"
#include "api/values_session.hpp"
#include "files/path_status.hpp"
#include "http/response.hpp"
#include "workbook/read/stored_cells.hpp"

namespace tabulon {
namespace {

std::variant<json::Object, ValuesError> readRange(WorkbookSession& session, const std::string& text,
                                                  const ValuesReadRequest& request) {
    std::variant<A1Range, ValuesError> parsed = valuesRange(text);
    if (auto* error = std::get_if<ValuesError>(&parsed)) return std::move(*error);
    const A1Range& range = std::get<A1Range>(parsed);
    std::variant<std::string, ValuesError> sheet = valuesSheet(session, range);
    if (auto* error = std::get_if<ValuesError>(&sheet)) return std::move(*error);
    const std::string& sheetName = std::get<std::string>(sheet);

    const CellWindow window{range.first, range.wholeSheet ? CellCoordinates{0, 0} : range.last};
    Result<SheetCells> cells =
        readStoredCells(session, sheetName, window, request.valueRender == ValueRender::Formula);
    if (!cells) return ValuesError{500, "open_failed", "Failed to read sheet data: " + cells.error()};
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

// Opens the workbook and reads every range of the request; replies with `reply` of the read
// objects.
template <typename Reply>
void readValues(http::Context& ctx, bool batch, Reply reply) {
    std::variant<ValuesReadRequest, ValuesError> parsed = parseValuesReadRequest(ctx.request().body(), batch);
    if (auto* error = std::get_if<ValuesError>(&parsed)) return renderValuesError(ctx, *error);
    const ValuesReadRequest& request = std::get<ValuesReadRequest>(parsed);
    if (statWorkbookPath(request.filePath).missing())
        return renderValuesError(ctx, {400, "file_not_found", "File not found: " + request.filePath});
    Result<WorkbookSession> session = WorkbookSession::open(request.filePath);
    if (!session) return renderValuesError(ctx, {500, "open_failed", "Failed to open Excel file: " + session.error()});
    SessionGuard guard(*session);
    json::Array ranges;
    for (const std::string& range : request.ranges) {
        std::variant<json::Object, ValuesError> read = readRange(*session, range, request);
        if (auto* error = std::get_if<ValuesError>(&read)) return renderValuesError(ctx, *error);
        ranges.emplace_back(std::move(std::get<json::Object>(read)));
    }
    reply(std::move(ranges));
}

}  // namespace

void getValues(http::Context& ctx) {
    readValues(ctx, false, [&ctx](json::Array ranges) {
        http::renderResponse(ctx, 200, http::successResponse(std::move(ranges.front()), "Values read successfully"));
    });
}

void batchGetValues(http::Context& ctx) {
    readValues(ctx, true, [&ctx](json::Array ranges) {
        json::Object data{{"value_ranges", std::move(ranges)}};
        http::renderResponse(ctx, 200, http::successResponse(std::move(data), "Values read successfully"));
    });
}

}  // namespace tabulon
