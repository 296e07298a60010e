#pragma once
// The refusal of a client path that leads out of the served folder.
#include <string>

#include "http/context.hpp"

namespace tabulon {

// True when the path may be used; otherwise replies 403 with the envelope and returns false.
// Always true when no folder is served.
bool admitClientPath(http::Context& ctx, const std::string& path);

}  // namespace tabulon
