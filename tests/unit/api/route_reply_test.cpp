/*
 * Runs route replies through the replying wrapper and compares the finished HTTP response. render
 * builds a request and a context, lets a handler return the given reply, finishes the context and
 * gathers status, content type, body and recorded errors. Success and failure replies share one
 * JSON envelope, while data that cannot be encoded is reported through the errors.
 */
#include "api/route_reply.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace tabulon {
namespace {

struct Rendered {
    unsigned status;
    std::string contentType;
    std::string body;
    std::vector<std::string> errors;
};

Rendered render(RouteReply reply) {
    http::Request request{http::bhttp::verb::get, "/api/v1/x", 11};
    http::Context ctx(request, "127.0.0.1");
    // The handler moves the reply out of the parameter, so it can give a full answer only once.
    replying([&](const http::Context&) { return std::move(reply); })(ctx);
    ctx.finish();
    // Gathers the results in strings and a vector of their own, as request and context end with
    // this function.
    return {ctx.reply().result_int(), std::string(ctx.reply()[http::bhttp::field::content_type]),
            ctx.reply().body().whole(), ctx.errors()};
}

TEST(RouteReply, OneEnvelopeForEveryOutcome) {
    const std::string json = "application/json; charset=utf-8";
    // Data keys come out sorted, so b and a given in that order read a, b; angle brackets leave as
    // unicode escapes.
    const struct {
        RouteReply reply;
        unsigned status;
        std::string body;
    } cases[] = {
        {Success{json::Object{{"b", 1}, {"a", "x"}}, "done"}, 200,
         R"({"success":true,"data":{"a":"x","b":1},"message":"done"})"},
        {invalidRequest("EOF"), 400, R"({"success":false,"error":"Invalid request: EOF"})"},
        {Failure{500, "Failed to save Excel file: <x>"}, 500,
         R"({"success":false,"error":"Failed to save Excel file: \u003cx\u003e"})"},
        // A guard in front of a route answers through the same path.
        {Failure{403, "forbidden"}, 403, R"({"success":false,"error":"forbidden"})"},
    };
    for (const auto& c : cases) {
        const Rendered rendered = render(c.reply);
        EXPECT_EQ(rendered.status, c.status) << c.body;
        EXPECT_EQ(rendered.contentType, json);
        EXPECT_EQ(rendered.body, c.body);
        EXPECT_TRUE(rendered.errors.empty());
    }
}

TEST(RouteReply, UnencodableDataLeavesTheBodyEmptyAndIsRecorded) {
    const Rendered rendered = render(Success{json::Object{{"x", std::numeric_limits<double>::quiet_NaN()}}, "m"});
    // The status stays that of the success reply, so it does not tell that encoding failed.
    EXPECT_EQ(rendered.status, 200u);
    EXPECT_EQ(rendered.body, "");
    EXPECT_EQ(rendered.errors, std::vector<std::string>{"cannot encode the number NaN"});
}

}  // namespace
}  // namespace tabulon
