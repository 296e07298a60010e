#include "api/read_handler.hpp"

#include <memory>

#include "api/path_admission.hpp"
#include "api/requests.hpp"
#include "api/shared_workbook.hpp"
#include "http/response.hpp"
#include "workbook/read/leading_rows.hpp"
#include "workbook/read/read_rows.hpp"
#include "workbook/sheet_lookup.hpp"

namespace tabulon {

std::pair<std::size_t, std::size_t> rowWindow(std::int64_t startRow, std::int64_t endRow, std::size_t rowCount) {
    if (startRow <= 0 && endRow <= 0) return {0, rowCount};
    auto n = static_cast<std::int64_t>(rowCount);
    std::int64_t end = endRow > 0 && endRow <= n ? endRow : n;
    std::int64_t start = startRow > 0 ? startRow : 1;
    if (start > end) return {0, rowCount};
    return {static_cast<std::size_t>(start - 1), static_cast<std::size_t>(end)};
}

namespace {

struct WindowRows {
    json::RawJson array;  // the JSON array of the window's rows
    std::size_t count = 0;
};

json::RawJson rawArray(JsonRows&& rows, std::size_t begin, std::size_t end) {
    const std::size_t expandsBy = rows.expandsBy(begin, end);
    return json::RawJson{std::move(rows).array(begin, end), {}, expandsBy};
}

// The rows a window is cut from: those the cache keeps, or rows read for this request alone.
struct HeldRows {
    std::shared_ptr<const JsonRows> kept;
    JsonRows own;
};

// Kept rows answer any window. Otherwise a window that ends at a row the sheet is shown to reach
// needs only the rows up to it; else the sheet is read whole, and its rows kept when the workbook
// is. The workbook is let go on return, before a window is cut.
OrFailure<HeldRows> heldRows(WorkbookLease lease, const std::string& sheetName, const ReadRequest& request) {
    WorkbookSession& session = lease.session();
    Result<const SheetInfo*> sheet = lookupWorksheet(session, sheetName);
    if (!sheet) return Failure{500, "Failed to read sheet data: " + sheet.error()};
    const std::string& part = (*sheet)->part;
    if (std::shared_ptr<const JsonRows> kept = lease.find<JsonRows>(part)) return HeldRows{std::move(kept), {}};
    if (request.EndRow > 0 && request.StartRow <= request.EndRow) {
        Result<std::optional<JsonRows>> leading =
            readLeadingRows(session, sheetName, static_cast<std::size_t>(request.EndRow));
        if (!leading) return Failure{500, "Failed to read sheet data: " + leading.error()};
        if (*leading) return HeldRows{nullptr, std::move(**leading)};
    }
    if (!lease.kept()) {
        Result<JsonRows> read = readSheetRows(session, sheetName);
        if (!read) return Failure{500, "Failed to read sheet data: " + read.error()};
        return HeldRows{nullptr, std::move(read).value()};
    }
    Result<std::shared_ptr<const JsonRows>> kept = lease.getOrMake<JsonRows>(
        part, part,
        [&]() -> Result<JsonRows> {
            Result<JsonRows> read = readSheetRows(session, sheetName);
            RETURN_IF_ERROR(read);
            return std::move(*read).keptWhole();
        },
        [](const JsonRows& rows) { return rows.memoryBytes(); });
    if (!kept) return Failure{500, "Failed to read sheet data: " + kept.error()};
    return HeldRows{std::move(kept).value(), {}};
}

// The window of the rows: kept rows whole are sent from where they are kept, a part of them
// copied; rows read for this request go to the reply without a copy.
WindowRows windowRows(HeldRows rows, const ReadRequest& request) {
    if (!rows.kept) {
        auto [begin, end] = rowWindow(request.StartRow, request.EndRow, rows.own.rowCount());
        return WindowRows{rawArray(std::move(rows.own), begin, end), end - begin};
    }
    const JsonRows& kept = *rows.kept;
    auto [begin, end] = rowWindow(request.StartRow, request.EndRow, kept.rowCount());
    if (begin == 0 && end == kept.rowCount()) {
        const std::string_view whole = kept.wholeArray();
        const std::size_t expandsBy = kept.expandsBy(begin, end);
        return WindowRows{json::RawJson{{}, json::KeptText{std::move(rows.kept), whole}, expandsBy}, end};
    }
    return WindowRows{json::RawJson{kept.slice(begin, end), {}, kept.expandsBy(begin, end)}, end - begin};
}

}  // namespace

RouteReply readExcel(const http::Context& ctx) {
    ReadRequest request;
    if (Status bound = http::bindJsonBody(ctx, request); !bound) return invalidRequest(bound.error());
    ctx.noteFilePath(request.FilePath);
    if (std::optional<Failure> refused = refusalOfOutsidePath(request.FilePath)) return std::move(*refused);
    OrFailure<SharedWorkbook> opened = openSharedWorkbook(request.FilePath);
    if (Failure* failed = std::get_if<Failure>(&opened)) return std::move(*failed);
    WorkbookLease& lease = std::get<SharedWorkbook>(opened).lease;

    std::string sheetName = resolveSheetName(request.SheetName, lease.session());
    json::Object data;
    {
        // The rows are dropped here, before the reply is encoded, to lower the peak.
        OrFailure<HeldRows> held = heldRows(std::move(lease), sheetName, request);
        if (Failure* failed = std::get_if<Failure>(&held)) return std::move(*failed);
        WindowRows window = windowRows(std::move(std::get<HeldRows>(held)), request);
        data.emplace("rows", std::move(window.array));
        data.emplace("total_rows", static_cast<std::int64_t>(window.count));
    }
    data.emplace("sheet_name", std::move(sheetName));
    return Success{std::move(data), "Excel file read successfully"};
}

}  // namespace tabulon
