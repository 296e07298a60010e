/*
 * Sends an envelope as the reply, as JSON unless a Content-Type is already set.
 */
#include "http/response.hpp"

namespace tabulon::http {

void renderResponse(Context& ctx, int status, Response response) {
    ctx.setStatus(status);
    // The error text must be noted here, before the response is moved into the encoder.
    if (!response.error.empty()) ctx.noteErrorText(response.error);
    if (!ctx.hasHeader("Content-Type")) ctx.setHeader("Content-Type", "application/json; charset=utf-8");
    Result<ReplyBody::value_type> body = encodeReply(std::move(response));
    if (!body) {
        ctx.recordError(body.error());
        ctx.write(std::string());
        return;
    }
    ctx.write(std::move(body).value());
}

}  // namespace tabulon::http
