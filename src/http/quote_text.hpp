#pragma once
// Double-quoted text with backslash escapes, as the access log shows paths.
#include <string>
#include <string_view>

namespace tabulon::http {

std::string quoteText(std::string_view text);

}  // namespace tabulon::http
