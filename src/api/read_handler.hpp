#pragma once
// POST /api/v1/read: the rows of one sheet as display texts, whole or cut to a window of rows.
#include <cstddef>
#include <cstdint>
#include <utility>

#include "api/route_reply.hpp"
#include "http/context.hpp"

namespace tabulon {

RouteReply readExcel(const http::Context& ctx);

// The 0-based half-open range of rows that the window keeps out of rowCount rows.
std::pair<std::size_t, std::size_t> rowWindow(std::int64_t startRow, std::int64_t endRow, std::size_t rowCount);

}  // namespace tabulon
