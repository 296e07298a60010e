#include "http/response.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace tabulon::http {
namespace {

TEST(Response, EnvelopeShapes) {
    const std::vector<std::pair<Response, std::string>> cases = {
        {successResponse(json::Object{{"status", "ok"}, {"service", "x"}}, "Service is running"),
         R"({"success":true,"data":{"service":"x","status":"ok"},"message":"Service is running"})"},
        {failureResponse("Invalid request: EOF"), R"({"success":false,"error":"Invalid request: EOF"})"},
        // Empty texts and absent data leave no trace; present null data is written.
        {Response{}, R"({"success":false})"},
        {successResponse(json::Value(), ""), R"({"success":true,"data":null})"},
        {[] {
             Response response = failureResponse("e");
             response.message = "m";
             return response;
         }(),
         R"({"success":false,"error":"e","message":"m"})"},
        {failureResponse("e", "c"), R"({"success":false,"code":"c","error":"e"})"},
        {failureResponse("Key: 'A.B'\nKey: <x>"), R"({"success":false,"error":"Key: 'A.B'\nKey: \u003cx\u003e"})"},
    };
    for (const auto& [response, expected] : cases) {
        Result<std::string> body = encodeResponse(response);
        ASSERT_TRUE(body.ok()) << body.error();
        EXPECT_EQ(*body, expected);
    }
}

TEST(Response, UnencodableDataFails) {
    Result<std::string> body =
        encodeResponse(successResponse(json::Object{{"x", std::numeric_limits<double>::infinity()}}, "m"));
    ASSERT_FALSE(body.ok());
    EXPECT_EQ(body.error(), "cannot encode the number +Inf");
}

}  // namespace
}  // namespace tabulon::http
