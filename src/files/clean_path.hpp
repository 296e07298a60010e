#pragma once
// Paths as the workbook file operations show them in their error texts.
#include <string>
#include <string_view>

#include "result.hpp"

namespace tabulon {

// The shortest path naming the same file by lexical processing alone: repeated separators, "."
// elements, ".." elements after a name and ".." right after the root are removed, as is a
// trailing separator. Symbolic links are not consulted. An empty result becomes ".".
std::string cleanPath(std::string_view path);

// "<operation> <path>: <system reason in lower case>", e.g. "open /a/b.xlsx: permission denied".
Error fileError(std::string_view operation, std::string_view path, int errorNumber);

}  // namespace tabulon
