#include "api/write_handler.hpp"

#include "api/open_workbook.hpp"
#include "api/path_admission.hpp"
#include "api/requests.hpp"
#include "api/shared_workbook.hpp"
#include "files/path_lock.hpp"
#include "formula/cell_ref.hpp"
#include "http/response.hpp"
#include "workbook/session.hpp"
#include "workbook/sheet_lookup.hpp"
#include "workbook/write/cell_text.hpp"
#include "workbook/write/worksheet_editor.hpp"

namespace tabulon {
namespace {

constexpr std::string_view defaultSheetName = "Sheet1";

// A cell keeps its first maxCellTextUnits UTF-16 units, which never take more UTF-8 than this; a
// longer value is not copied whole on its way there.
constexpr std::size_t keptValueBytes = 3 * maxCellTextUnits + 4;

// The record's text for the member; the record usually lists its members in the header's order.
std::string_view memberText(json::TextRecordView record, std::size_t position, const std::string& name) {
    if (position < record.size() && record[position].first == name) return record[position].second;
    for (const auto& [key, value] : record)
        if (key == name) return value;
    return {};
}

// The whole table must fit the sheet: a cut table would be reported as written.
Status checkTableFits(int firstColumn, std::int64_t headerRow, std::size_t columns, std::size_t records) {
    if (columns == 0) return {};
    Result<std::string> lastCell = formatCellRef(firstColumn + static_cast<std::int64_t>(columns) - 1,
                                                 headerRow + static_cast<std::int64_t>(records));
    RETURN_IF_ERROR(lastCell);
    return {};
}

// The sheet to write into, added when missing; fails for a name that breaks the sheet-name rules
// or names a sheet that is not a worksheet.
Result<WorksheetEditor*> targetSheet(WorkbookSession& session, std::string_view name) {
    if (!session.findSheetIndex(name)) {
        Result<std::size_t> added = session.addWorksheet(name);
        RETURN_IF_ERROR(added);
    }
    return session.editWorksheet(name);
}

Status writeTable(WorkbookSession& session, WorksheetEditor& sheet, const json::TextRecords& records, int firstColumn,
                  int headerRow) {
    const json::TextRecord headers = records.front(keptValueBytes);
    const CellCoordinates last{firstColumn + static_cast<int>(headers.size()) - 1,
                               headerRow + static_cast<int>(records.size())};
    RETURN_IF_ERROR(sheet.checkTableArea({firstColumn, headerRow}, last));
    for (std::size_t i = 0; i < headers.size(); ++i) {
        CellCoordinates at{firstColumn + static_cast<int>(i), headerRow};
        RETURN_IF_ERROR(session.writeCellText(sheet, at, headers[i].first));
    }
    int row = headerRow;
    return records.forEach(
        [&](json::TextRecordView record) -> Status {
            ++row;
            for (std::size_t i = 0; i < headers.size(); ++i) {
                CellCoordinates at{firstColumn + static_cast<int>(i), row};
                RETURN_IF_ERROR(session.writeCellText(sheet, at, memberText(record, i, headers[i].first)));
            }
            return {};
        },
        keptValueBytes);
}

}  // namespace

RouteReply writeExcel(const http::Context& ctx) {
    WriteRequest request;
    if (Status bound = http::bindJsonBody(ctx, request); !bound) return invalidRequest(bound.error());
    ctx.noteFilePath(request.FilePath);
    if (std::optional<Failure> refused = refusalOfOutsidePath(request.FilePath)) return std::move(*refused);
    int firstColumn = 1;
    if (!request.StartCol.empty()) {
        Result<int> column = columnLettersToNumber(request.StartCol);
        if (!column) return invalidRequest(column.error());
        firstColumn = *column;
    }
    const std::int64_t headerRow = request.StartRow >= 1 ? request.StartRow : 1;
    const json::TextRecords& records = request.Data;
    const std::size_t columns = records.front(keptValueBytes).size();
    const std::string sheetName = request.SheetName.empty() ? std::string(defaultSheetName) : request.SheetName;

    const WorkbookPathLock lock(request.FilePath);
    OrFailure<OpenedWorkbook> opened = openWorkbook(request.FilePath, MissingFile::makesWorkbook);
    if (Failure* failed = std::get_if<Failure>(&opened)) return std::move(*failed);
    WorkbookSession& session = std::get<OpenedWorkbook>(opened).session;

    Status written = checkTableFits(firstColumn, headerRow, columns, records.size());
    if (written) {
        Result<WorksheetEditor*> sheet = targetSheet(session, sheetName);
        if (!sheet)
            written = makeError(sheet.error());
        else if (columns > 0)
            written = writeTable(session, **sheet, records, firstColumn, static_cast<int>(headerRow));
    }
    if (!written) return Failure{500, "Failed to write sheet data: " + written.error()};
    const auto rowsWritten = static_cast<std::int64_t>(records.size());
    ctx.releaseBody();  // the records were read from it; its room goes to the save

    const Status saved = saveWorkbook(session, request.FilePath);
    if (!saved) return Failure{500, "Failed to save Excel file: " + saved.error()};
    return Success{
        json::Object{{"file_path", request.FilePath}, {"sheet_name", sheetName}, {"rows_written", rowsWritten}},
        "Excel file written successfully"};
}

}  // namespace tabulon
