#pragma once
// GET /metrics: the counters in the Prometheus text format.
#include "http/context.hpp"

namespace tabulon::http {

void serveMetrics(Context& ctx);

}  // namespace tabulon::http
