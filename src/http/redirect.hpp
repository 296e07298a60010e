#pragma once
// The reply that sends a client from a path with a stray trailing slash to the route's path.
#include "http/context.hpp"

#include <string>
#include <string_view>

namespace tabulon::http {

// Resolves "." and ".." segments and repeated slashes; "." for an empty result.
std::string cleanPath(std::string_view path);

// The reply for a decoded path that differs from a route only by its trailing slash: 301 with
// a small HTML link for GET, 307 without a body for every other method.
Reply trailingSlashRedirect(const Request& request, std::string_view path);

}  // namespace tabulon::http
