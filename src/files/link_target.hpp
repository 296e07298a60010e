#pragma once
// Where a path leads through symbolic links in its last element.
#include <string>

#include "result.hpp"

namespace tabulon {

// The folder part of a path: "." when it has none, "/" for a file in the root.
std::string parentOf(const std::string& path);

// The file the path finally names through symbolic links; it need not exist yet. Fails with
// "open <shown>: <reason>" (too many links, an unreadable link).
Result<std::string> followLinks(const std::string& path, const std::string& shown);

}  // namespace tabulon
