#pragma once
// The refusal of a client path that leads out of the served folder.
#include <optional>
#include <string>

#include "api/route_reply.hpp"

namespace tabulon {

// 403 "path outside the served folder: <path>" (code forbidden) when the path leads out; none when it may be used
// or no folder is served.
std::optional<Failure> refusalOfOutsidePath(const std::string& path);

}  // namespace tabulon
