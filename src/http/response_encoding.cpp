/*
 * Builds reply envelopes and writes them as compact JSON, leaving out optional members that are
 * not set. Both public encoders share one routine and differ in whether they hand it a splice: one
 * yields a self-contained string, the other a body whose string may lack a kept text that is sent
 * in its place later.
 */
#include "http/response.hpp"

#include "json/writer.hpp"

namespace tabulon::http {

Response successResponse(json::Value data, std::string message) {
    Response response;
    response.success = true;
    response.data = std::move(data);
    response.message = std::move(message);
    return response;
}

Response failureResponse(std::string error) {
    Response response;
    response.error = std::move(error);
    return response;
}

Response failureResponse(std::string error, std::string code) {
    Response response = failureResponse(std::move(error));
    response.code = std::move(code);
    return response;
}

namespace {

// The envelope into `out`; with `splice`, a kept text inside data is left out and described there.
Status encodeInto(std::string& out, Response& response, json::Splice* splice) {
    // The success member is written unconditionally and first, so each later member can simply
    // begin with a comma.
    out = response.success ? "{\"success\":true" : "{\"success\":false";
    if (response.data) {
        out += ",\"data\":";
        // This empties the response's data; both callers own their response by value and do not
        // use it again.
        RETURN_IF_ERROR(splice ? json::appendValue(out, std::move(*response.data), *splice)
                               : json::appendValue(out, std::move(*response.data)));
    }
    if (!response.code.empty()) {
        out += ",\"code\":";
        json::appendString(out, response.code);
    }
    if (!response.error.empty()) {
        out += ",\"error\":";
        json::appendString(out, response.error);
    }
    if (!response.message.empty()) {
        out += ",\"message\":";
        json::appendString(out, response.message);
    }
    out.push_back('}');
    return {};
}

}  // namespace

Result<std::string> encodeResponse(Response response) {
    std::string out;
    RETURN_IF_ERROR(encodeInto(out, response, nullptr));
    return out;
}

Result<ReplyBody::value_type> encodeReply(Response response) {
    ReplyBody::value_type body;
    RETURN_IF_ERROR(encodeInto(body.text, response, &body.spliced));
    return body;
}

}  // namespace tabulon::http
