/*
 * Checks the JSON envelope around each reply and the way its bytes leave the server.
 * encodeResponse yields the finished text, while encodeReply yields a body that may still hold
 * marks for long runs of empty cells. That body has to announce the expanded size, and both its
 * whole text and the pieces from its writer must match the same expected string.
 */
#include "http/response.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>

#include "json/empty_runs.hpp"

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

// A kept text and an own text, both with a run of empty cells far past the size of a piece.
TEST(Response, RunsOfEmptyCellsGoOutExpandedAPieceAtATime) {
    std::string rows = "[[";
    json::appendEmptyRun(rows, 300000, json::EmptyElement::string);
    rows += "\"x\"]]";
    auto kept = std::make_shared<const std::string>(rows);
    // markedExtra gives the bytes that expansion will add, which lets the body state its full size
    // before anything is expanded.
    json::Object data{{"kept", json::RawJson{{}, json::KeptText{kept, *kept}, json::markedExtra(rows)}},
                      {"own", json::RawJson{rows, {}, json::markedExtra(rows)}}};
    Result<ReplyBody::value_type> body = encodeReply(successResponse(std::move(data), "m"));
    ASSERT_TRUE(body.ok()) << body.error();

    std::string expanded = "[[";
    for (int i = 0; i < 300000; ++i) expanded += "\"\",";
    expanded += "\"x\"]]";
    const std::string expected =
        R"({"success":true,"data":{"kept":)" + expanded + R"(,"own":)" + expanded + R"(},"message":"m"})";
    EXPECT_EQ(body->size(), expected.size());
    EXPECT_EQ(body->whole(), expected);

    const boost::beast::http::response_header<> header;
    ReplyBody::writer writer(header, *body);
    boost::beast::error_code ec;
    writer.init(ec);
    std::string sent;
    std::size_t pieces = 0;
    // Beast's writer returns buffers together with a flag for more to come. The buffers need only
    // last until the next call, so their bytes are copied at once.
    while (auto piece = writer.get(ec)) {
        ++pieces;
        for (const auto& buffer : piece->first) sent.append(static_cast<const char*>(buffer.data()), buffer.size());
        if (!piece->second) break;
    }
    EXPECT_EQ(sent, expected);
    // Each run expands to 300000 times 3 bytes, about 1.8 MB for both, and must not go out as one
    // block.
    EXPECT_GT(pieces, 4u);
}

}  // namespace
}  // namespace tabulon::http
