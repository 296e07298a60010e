/*
 * Serves a sheet's rows as JSON. The body is bound to a request, the path checked, the workbook
 * opened and the sheet name settled before the rows are read and cut to the requested window. A
 * step that fails renders its own reply and returns: 400 for a bad body or missing file, 500 when
 * the workbook or sheet can't be read.
 */
#include "workbook/read_handler.hpp"

#include "http/response.hpp"
#include "workbook/path_status.hpp"
#include "workbook/read_rows.hpp"
#include "workbook/requests.hpp"
#include "workbook/session.hpp"
#include "workbook/session_guard.hpp"

namespace tabulon {

// Turns 1-based inclusive bounds into a zero-based half-open range: rows 3 to 5 of 10 give {2, 5}.
// A bound of zero or less is open, and an end past the last row becomes the last row. A start
// beyond the end selects everything, so 12 to 0 of 10 rows gives {0, 10}.
std::pair<std::size_t, std::size_t> rowWindow(std::int64_t startRow, std::int64_t endRow, std::size_t rowCount) {
    if (startRow <= 0 && endRow <= 0) return {0, rowCount};
    auto n = static_cast<std::int64_t>(rowCount);
    std::int64_t end = endRow > 0 && endRow <= n ? endRow : n;
    std::int64_t start = startRow > 0 ? startRow : 1;
    if (start > end) return {0, rowCount};
    return {static_cast<std::size_t>(start - 1), static_cast<std::size_t>(end)};
}

void readExcel(http::Context& ctx) {
    ReadRequest request;
    if (Status bound = http::bindJsonBody(ctx, request); !bound) {
        http::renderResponse(ctx, 400, http::failureResponse("Invalid request: " + bound.error()));
        return;
    }
    ctx.noteFilePath(request.FilePath);
    if (statWorkbookPath(request.FilePath).missing()) {
        http::renderResponse(ctx, 400, http::failureResponse("File not found: " + request.FilePath));
        return;
    }
    Result<WorkbookSession> session = WorkbookSession::open(request.FilePath);
    if (!session) {
        http::renderResponse(ctx, 500, http::failureResponse("Failed to open Excel file: " + session.error()));
        return;
    }
    SessionGuard guard(*session);

    std::string sheetName = resolveSheetName(request.SheetName, *session);
    json::Object data;
    {
        Result<JsonRows> rows = readSheetRows(*session, sheetName);
        if (!rows) {
            http::renderResponse(ctx, 500, http::failureResponse("Failed to read sheet data: " + rows.error()));
            return;
        }
        // The rows are dropped here, before the reply is encoded, to lower the peak.
        auto [begin, end] = rowWindow(request.StartRow, request.EndRow, rows->rowCount());
        data.emplace("rows", json::RawJson{std::move(*rows).array(begin, end)});
        // Counts the rows of the window, not of the whole sheet.
        data.emplace("total_rows", static_cast<std::int64_t>(end - begin));
    }
    data.emplace("sheet_name", std::move(sheetName));
    http::renderResponse(ctx, 200, http::successResponse(std::move(data), "Excel file read successfully"));
}

}  // namespace tabulon
