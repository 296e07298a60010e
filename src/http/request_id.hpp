#pragma once
// The X-Request-Id every reply carries: the client's own when it is safe to echo and log,
// otherwise one made here.
#include <string>
#include <string_view>

namespace tabulon::http {

// 1 to 128 characters of letters, digits and "-_.:/+=@"; nothing that could break a log line
// or a header.
bool isSaneRequestId(std::string_view id);

// 32 hexadecimal digits, unique within the process and unlikely to repeat across processes.
std::string makeRequestId();

std::string requestIdFor(std::string_view given);

}  // namespace tabulon::http
