#pragma once
// POST /api/v1/values/update and /api/v1/values/append: values into the cells of an A1 range, or
// below the table in the range's columns, creating the workbook or the sheet when missing.
#include "api/route_reply.hpp"

namespace tabulon {

RouteReply updateValues(const http::Context& ctx);
RouteReply appendValues(const http::Context& ctx);

}  // namespace tabulon
