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

Result<std::string> encodeResponse(Response response) {
    std::string out = response.success ? "{\"success\":true" : "{\"success\":false";
    if (response.data) {
        out += ",\"data\":";
        if (Status status = json::appendValue(out, std::move(*response.data)); !status) {
            return makeError(status.error());
        }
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
    return out;
}

}  // namespace tabulon::http
