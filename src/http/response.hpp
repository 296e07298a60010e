#pragma once
// The reply envelope of every API route.
#include "http/context.hpp"
#include "json/binding.hpp"
#include "json/value.hpp"
#include "result.hpp"

#include <optional>
#include <string>

namespace tabulon::http {

struct Response {
    bool success = false;
    std::optional<json::Value> data;  // written only when present
    std::string error;                // written only when not empty
    std::string code;                 // a machine-readable error kind; written only when not empty
    std::string message;              // written only when not empty
};

Response successResponse(json::Value data, std::string message);
Response failureResponse(std::string error);
Response failureResponse(std::string error, std::string code);

// The compact JSON text of the envelope; fails when something inside data cannot be encoded.
// Taken by value: large pre-encoded texts in data become the reply's text without a copy.
Result<std::string> encodeResponse(Response response);

// The same as a reply body, sending a kept text inside data from where it is kept.
Result<ReplyBody::value_type> encodeReply(Response response);

// Sends the envelope as the whole reply with the given status. When it cannot be
// encoded the body stays empty and the failure is recorded on the request.
void renderResponse(Context& ctx, int status, Response response);

// Decodes the request body into a fresh record and checks its required members,
// whatever the Content-Type says.
template <typename Record>
Status bindJsonBody(const Context& ctx, Record& record) {
    return json::bindRecord(ctx.request().body(), record);
}

}  // namespace tabulon::http
