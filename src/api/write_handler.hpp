#pragma once
// POST /api/v1/write: a list of records as a table (a header row of member names, one row per
// record) in a sheet, creating the workbook or the sheet when missing, then saving the workbook.
#include "api/route_reply.hpp"
#include "http/context.hpp"

namespace tabulon {

RouteReply writeExcel(const http::Context& ctx);

}  // namespace tabulon
