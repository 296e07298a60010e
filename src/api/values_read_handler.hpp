#pragma once
// POST /api/v1/values/get and /api/v1/values/batch-get: the values of A1 ranges, as shown or typed.
#include "api/route_reply.hpp"

namespace tabulon {

RouteReply getValues(const http::Context& ctx);
RouteReply batchGetValues(const http::Context& ctx);

}  // namespace tabulon
