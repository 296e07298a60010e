#include "http/guard_middleware.hpp"

#include "http/middleware.hpp"
#include "http/response.hpp"

#include <boost/beast/core/string.hpp>

#include <algorithm>

namespace tabulon::http {

HandlerFunc allowedOriginsMiddleware(std::vector<std::string> origins) {
    return [origins = std::move(origins)](Context& ctx) {
        ctx.setHeader("Vary", "Origin");
        const std::string_view origin = ctx.header("Origin");
        if (origin.empty()) return ctx.next();
        const bool listed = std::any_of(origins.begin(), origins.end(), [&](const std::string& allowed) {
            return boost::beast::iequals(allowed, origin);
        });
        if (!listed) {
            renderResponse(ctx, 403, failureResponse("origin not allowed: " + std::string(origin), "forbidden"));
            ctx.abortWithStatus(403);
            return;
        }
        if (!answerCrossOrigin(ctx, origin)) ctx.next();
    };
}

}  // namespace tabulon::http
