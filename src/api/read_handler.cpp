#include "api/read_handler.hpp"

#include "api/open_workbook.hpp"
#include "api/path_admission.hpp"
#include "api/requests.hpp"
#include "http/response.hpp"
#include "workbook/read/leading_rows.hpp"
#include "workbook/read/read_rows.hpp"

namespace tabulon {

std::pair<std::size_t, std::size_t> rowWindow(std::int64_t startRow, std::int64_t endRow, std::size_t rowCount) {
    if (startRow <= 0 && endRow <= 0) return {0, rowCount};
    auto n = static_cast<std::int64_t>(rowCount);
    std::int64_t end = endRow > 0 && endRow <= n ? endRow : n;
    std::int64_t start = startRow > 0 ? startRow : 1;
    if (start > end) return {0, rowCount};
    return {static_cast<std::size_t>(start - 1), static_cast<std::size_t>(end)};
}

RouteReply readExcel(const http::Context& ctx) {
    ReadRequest request;
    if (Status bound = http::bindJsonBody(ctx, request); !bound) return invalidRequest(bound.error());
    ctx.noteFilePath(request.FilePath);
    if (std::optional<Failure> refused = refusalOfOutsidePath(request.FilePath)) return std::move(*refused);
    OrFailure<OpenedWorkbook> opened = openWorkbook(request.FilePath, MissingFile::isBadRequest);
    if (Failure* failed = std::get_if<Failure>(&opened)) return std::move(*failed);
    WorkbookSession& session = std::get<OpenedWorkbook>(opened).session;

    std::string sheetName = resolveSheetName(request.SheetName, session);
    json::Object data;
    {
        // A window that ends at a row the sheet is shown to reach needs only the rows up to it.
        Result<std::optional<JsonRows>> leading = std::optional<JsonRows>();
        if (request.EndRow > 0 && request.StartRow <= request.EndRow)
            leading = readLeadingRows(session, sheetName, static_cast<std::size_t>(request.EndRow));
        if (!leading) return Failure{500, "Failed to read sheet data: " + leading.error()};
        Result<JsonRows> rows = *leading ? std::move(**leading) : readSheetRows(session, sheetName);
        if (!rows) return Failure{500, "Failed to read sheet data: " + rows.error()};
        // The rows are dropped here, before the reply is encoded, to lower the peak.
        auto [begin, end] = rowWindow(request.StartRow, request.EndRow, rows->rowCount());
        data.emplace("rows", json::RawJson{std::move(*rows).array(begin, end)});
        data.emplace("total_rows", static_cast<std::int64_t>(end - begin));
    }
    data.emplace("sheet_name", std::move(sheetName));
    return Success{std::move(data), "Excel file read successfully"};
}

}  // namespace tabulon
