/*
 * Opens the service to pages of any origin and ends OPTIONS requests before later middleware or a
 * handler runs.
 */
#include "http/middleware.hpp"

namespace tabulon::http {

bool answerCrossOrigin(Context& ctx, std::string_view allowOrigin) {
    // The headers go first: abortWithStatus() marks the reply written, after which setHeader() is
    // ignored.
    ctx.setHeader("Access-Control-Allow-Origin", allowOrigin);
    ctx.setHeader("Access-Control-Allow-Methods", "GET, POST, PUT, DELETE, OPTIONS");
    ctx.setHeader("Access-Control-Allow-Headers", "Content-Type, Authorization");
    if (ctx.method() == "OPTIONS") {
        ctx.abortWithStatus(204);
        return true;
    }
    return false;
}

void corsMiddleware(Context& ctx) {
    if (!answerCrossOrigin(ctx, "*")) ctx.next();
}

}  // namespace tabulon::http
