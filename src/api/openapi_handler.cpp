/*
 * Answers 200 with the embedded document, copied into a string for the body.
 */
#include "api/openapi_handler.hpp"

namespace tabulon {

void serveOpenApi(http::Context& ctx) {
    ctx.setStatus(200);
    ctx.setHeader("Content-Type", "application/json; charset=utf-8");
    ctx.write(std::string(openApiDocument()));
}

}  // namespace tabulon
