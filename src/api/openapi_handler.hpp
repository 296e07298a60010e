#pragma once
// GET /api/v1/openapi.json: the OpenAPI description of every route, embedded at build time from
// src/api/openapi.json.
#include <string_view>

#include "http/context.hpp"

namespace tabulon {

void serveOpenApi(http::Context& ctx);

// The document as built in.
std::string_view openApiDocument();

}  // namespace tabulon
