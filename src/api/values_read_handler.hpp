#pragma once
// POST /api/v1/values/get and /api/v1/values/batch-get: the values of A1 ranges, as shown or typed.
#include "http/context.hpp"

namespace tabulon {

void getValues(http::Context& ctx);
void batchGetValues(http::Context& ctx);

}  // namespace tabulon
