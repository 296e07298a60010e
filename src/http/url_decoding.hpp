#pragma once
// Percent decoding of request targets and of form-encoded query strings.
#include <optional>
#include <string>
#include <string_view>

#include "result.hpp"

namespace tabulon::http {

enum class PlusSign { literal, space };

// Decodes every %XX escape; fails with "invalid URL escape" when a % is not followed by two
// hexadecimal digits. In form-encoded text a plus sign stands for a space.
Result<std::string> percentDecode(std::string_view text, PlusSign plus = PlusSign::literal);

// The decoded value of the first pair with the given name in a form-encoded query: pairs split
// on '&', name and value on the first '='. A pair holding a semicolon or a broken escape is
// skipped, as is an empty one. Nothing when no pair has that name.
std::optional<std::string> firstQueryValue(std::string_view rawQuery, std::string_view name);

}  // namespace tabulon::http
