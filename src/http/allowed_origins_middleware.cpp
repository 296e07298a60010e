#include "http/guard_middleware.hpp"

#include "http/middleware.hpp"
#include "http/response.hpp"

#include <boost/beast/core/string.hpp>

#include <algorithm>

namespace tabulon::http {
namespace {

// A browser that names the request's site but sends no Origin (a GET of a script or an image)
// still says whether another site asked for it.
bool fromAnotherSite(const Context& ctx) {
    const std::string_view site = ctx.header("Sec-Fetch-Site");
    return boost::beast::iequals(site, "cross-site") || boost::beast::iequals(site, "same-site");
}

void refuse(Context& ctx, const std::string& error) {
    renderResponse(ctx, 403, failureResponse(error, "forbidden"));
    ctx.abortWithStatus(403);
}

}  // namespace

HandlerFunc allowedOriginsMiddleware(std::vector<std::string> origins) {
    return [origins = std::move(origins)](Context& ctx) {
        ctx.setHeader("Vary", "Origin");
        const std::string_view origin = ctx.header("Origin");
        if (origin.empty()) {
            if (fromAnotherSite(ctx)) return refuse(ctx, "cross-site request without an allowed origin");
            return ctx.next();
        }
        const bool listed = std::any_of(origins.begin(), origins.end(), [&](const std::string& allowed) {
            return boost::beast::iequals(allowed, origin);
        });
        if (!listed) return refuse(ctx, "origin not allowed: " + std::string(origin));
        if (!answerCrossOrigin(ctx, origin)) ctx.next();
    };
}

}  // namespace tabulon::http
