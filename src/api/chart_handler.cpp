/*
 * Adds a chart to a workbook file on request. The handler binds the JSON body, checks the path,
 * locks and opens the file, adds the chart to the session and saves it under the same path. A step
 * that fails ends the request with its own failure reply, so the save is reached only after the
 * chart has been added.
 */
#include "api/chart_handler.hpp"

#include "api/open_workbook.hpp"
#include "api/path_admission.hpp"
#include "api/shared_workbook.hpp"
#include "files/path_lock.hpp"
#include "http/response.hpp"

namespace tabulon {

ChartSpec chartSpecFromRequest(const ChartRequest& request) {
    ChartSpec chartSpec;
    chartSpec.kind = chartKindFromType(request.ChartType);
    chartSpec.series = {request.Title, request.DataRange, request.DataRange};
    chartSpec.title = {TitleRun{request.Title, std::nullopt}};
    chartSpec.dataLabels.showValue = true;
    chartSpec.dataLabels.showSeriesName = true;
    chartSpec.dataLabels.showPercent = true;
    return chartSpec;
}

RouteReply createChart(const http::Context& ctx) {
    ChartRequest request;
    if (Status bound = http::bindJsonBody(ctx, request); !bound) return invalidRequest(bound.error());
    ctx.noteFilePath(request.FilePath);
    // Refusing comes before the lock and the open, so neither is attempted for a path that is
    // turned away.
    if (std::optional<Failure> refused = refusalOfOutsidePath(request.FilePath)) return std::move(*refused);
    // Held until the session is dropped, so that no other change to the file slips in between.
    const WorkbookPathLock lock(request.FilePath);
    OrFailure<OpenedWorkbook> opened = openWorkbook(request.FilePath, MissingFile::failsToOpen);
    if (Failure* failed = std::get_if<Failure>(&opened)) return std::move(*failed);
    // Refers into opened, which must therefore stay alive until the save is done.
    WorkbookSession& session = std::get<OpenedWorkbook>(opened).session;

    // The reply reports this resolved name, not the one requested, so it is moved from only after
    // the chart has been added.
    std::string sheetName = resolveSheetName(request.SheetName, session);
    if (Status added = session.addChart(sheetName, chartAnchorCell, chartSpecFromRequest(request)); !added)
        return Failure{500, "Failed to create chart: " + added.error()};
    const Status saved = saveWorkbook(session, request.FilePath);
    if (!saved) return Failure{500, "Failed to save Excel file: " + saved.error()};
    return Success{
        json::Object{
            {"file_path", request.FilePath}, {"sheet_name", std::move(sheetName)}, {"chart_type", request.ChartType}},
        "Chart created successfully"};
}

}  // namespace tabulon
