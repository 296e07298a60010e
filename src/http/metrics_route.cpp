/*
 * Answers with the text metrics::exposition() builds on each call; status and type precede
 * write(), which fixes them.
 */
#include "http/metrics_route.hpp"

#include "metrics/metrics.hpp"

namespace tabulon::http {

void serveMetrics(Context& ctx) {
    ctx.setStatus(200);
    ctx.setHeader("Content-Type", "text/plain; version=0.0.4; charset=utf-8");
    ctx.write(metrics::exposition());
}

}  // namespace tabulon::http
