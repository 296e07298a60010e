#include "http/middleware.hpp"

namespace tabulon::http {

void corsMiddleware(Context& ctx) {
    ctx.setHeader("Access-Control-Allow-Origin", "*");
    ctx.setHeader("Access-Control-Allow-Methods", "GET, POST, PUT, DELETE, OPTIONS");
    ctx.setHeader("Access-Control-Allow-Headers", "Content-Type, Authorization");
    if (ctx.method() == "OPTIONS") {
        ctx.abortWithStatus(204);
        return;
    }
    ctx.next();
}

}  // namespace tabulon::http
