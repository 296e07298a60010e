/*
 * Serves a request to add a chart to a workbook file: it binds the JSON body, opens the workbook
 * under a lock on its path, adds the chart, saves and answers. A body that can't be bound gives
 * 400 and a later failure 500; either returns at once, so a failed step is not followed by a save.
 */
#include "workbook/chart_handler.hpp"

#include "http/response.hpp"
#include "workbook/path_lock.hpp"
#include "workbook/session.hpp"
#include "workbook/session_guard.hpp"

namespace tabulon {

ChartSpec chartSpecFromRequest(const ChartRequest& request) {
    // Size, offset, legend and the other optional members stay empty here, for withDefaults to
    // complete.
    ChartSpec chartSpec;
    chartSpec.kind = chartKindFromType(request.ChartType);
    chartSpec.series = {request.Title, request.DataRange, request.DataRange};
    chartSpec.title = {TitleRun{request.Title, std::nullopt}};
    chartSpec.dataLabels.showValue = true;
    chartSpec.dataLabels.showSeriesName = true;
    chartSpec.dataLabels.showPercent = true;
    return chartSpec;
}

void createChart(http::Context& ctx) {
    ChartRequest request;
    if (Status bound = http::bindJsonBody(ctx, request); !bound) {
        http::renderResponse(ctx, 400, http::failureResponse("Invalid request: " + bound.error()));
        return;
    }
    ctx.noteFilePath(request.FilePath);
    // Held until the session is closed, so that no other change to the file slips in between.
    const WorkbookPathLock lock(request.FilePath);
    Result<WorkbookSession> session = WorkbookSession::open(request.FilePath);
    if (!session) {
        http::renderResponse(ctx, 500, http::failureResponse("Failed to open Excel file: " + session.error()));
        return;
    }
    // Declared after the lock and the session, so it is destroyed before them on every return path
    // below.
    SessionGuard guard(*session);

    std::string sheetName = resolveSheetName(request.SheetName, *session);
    if (Status added = session->addChart(sheetName, chartAnchorCell, chartSpecFromRequest(request)); !added) {
        http::renderResponse(ctx, 500, http::failureResponse("Failed to create chart: " + added.error()));
        return;
    }
    if (Status saved = session->save(); !saved) {
        http::renderResponse(ctx, 500, http::failureResponse("Failed to save Excel file: " + saved.error()));
        return;
    }
    // Reports the sheet name as resolved, not as requested. It is moved from here, so it can't be
    // used afterwards.
    json::Object data{{"file_path", request.FilePath}, {"sheet_name", std::move(sheetName)},
                      {"chart_type", request.ChartType}};
    http::renderResponse(ctx, 200, http::successResponse(std::move(data), "Chart created successfully"));
}

}  // namespace tabulon
