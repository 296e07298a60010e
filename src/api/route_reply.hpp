#pragma once
// What a route handler answers, and the one place that turns it into the reply envelope.
#include <string>
#include <utility>
#include <variant>

#include "http/context.hpp"
#include "json/value.hpp"

namespace tabulon {

// 200 with {"success":true,"data":...,"message":...}.
struct Success {
    json::Value data;
    std::string message;
};

// {"success":false,"error":...} with its status: 400 for a wrong request, 500 for failed workbook
// work, or whatever a route's guard answers.
struct Failure {
    int status = 500;
    std::string error;
    std::string code = {};  // a machine-readable kind beside the text; the values routes' only
};

using RouteReply = std::variant<Success, Failure>;

// A step of a route: its value, or the failure that ends the route.
template <typename T>
using OrFailure = std::variant<T, Failure>;

// 400 "Invalid request: <why>".
Failure invalidRequest(const std::string& why);

// Writes the reply as the whole response; an envelope that cannot be encoded leaves the body
// empty and is recorded on the request.
void renderReply(http::Context& ctx, RouteReply reply);

// A route handler as the engine runs it. Handlers only read the request; their value is the reply.
template <typename Handler>
http::HandlerFunc replying(Handler handler) {
    return [handler = std::move(handler)](http::Context& ctx) { renderReply(ctx, handler(std::as_const(ctx))); };
}

}  // namespace tabulon
