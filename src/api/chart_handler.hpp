#pragma once
// POST /api/v1/chart: one chart over a cell range, anchored at E1, saved into the workbook in place.
#include <string_view>

#include "api/requests.hpp"
#include "api/route_reply.hpp"
#include "http/context.hpp"
#include "workbook/chart/chart_spec.hpp"

namespace tabulon {

// Where every chart of the route starts.
inline constexpr std::string_view chartAnchorCell = "E1";

RouteReply createChart(const http::Context& ctx);

// The chart the route asks for: one series over the range, named by the title.
ChartSpec chartSpecFromRequest(const ChartRequest& request);

}  // namespace tabulon
