#pragma once
// GET /api/v1/file-info: a workbook's size, modification time, sheets with their sizes and merged
// ranges, and the header judgement of every sheet.
#include "api/route_reply.hpp"
#include "http/context.hpp"

namespace tabulon {

RouteReply getFileInfo(const http::Context& ctx);

}  // namespace tabulon
