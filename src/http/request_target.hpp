#pragma once
// The path and query of a request line's target.
#include "result.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace tabulon::http {

struct RequestTarget {
    std::string path;       // percent-decoded
    std::string rawQuery;   // as sent, without '?'
    bool hasQuery = false;  // a '?' was present, even with nothing after it
};

// Accepts "*", an absolute path, or an absolute URL (whose authority is dropped). Fails on any
// other form and on a path with a broken percent escape.
Result<RequestTarget> parseRequestTarget(std::string_view target);

// The host and port of an absolute URL target, without user information; nothing for other forms.
std::optional<std::string_view> targetAuthority(std::string_view target);

}  // namespace tabulon::http
