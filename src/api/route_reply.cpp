/*
 * Turns a handler's value into the HTTP response: a Failure brings its own status, a Success gets
 * 200. The reply is taken by value so its data and texts can be moved out.
 */
#include "api/route_reply.hpp"

#include "http/response.hpp"

namespace tabulon {

Failure invalidRequest(const std::string& why) { return Failure{400, "Invalid request: " + why}; }

void renderReply(http::Context& ctx, RouteReply reply) {
    if (Failure* failure = std::get_if<Failure>(&reply)) {
        http::renderResponse(ctx, failure->status,
                             http::failureResponse(std::move(failure->error), std::move(failure->code)));
        return;
    }
    Success& success = std::get<Success>(reply);
    http::renderResponse(ctx, 200, http::successResponse(std::move(success.data), std::move(success.message)));
}

}  // namespace tabulon
