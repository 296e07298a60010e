#pragma once
// GET /api/v1/file-info: a workbook's size, modification time, sheets with their sizes and merged
// ranges, and the header judgement of every sheet.
#include <cstdint>
#include <string>
#include <string_view>

#include "http/context.hpp"
#include "json/value.hpp"

namespace tabulon {

void getFileInfo(http::Context& ctx);

// The last element of a path as sent: trailing slashes dropped, "." for the empty path.
std::string_view lastPathElement(std::string_view path);

// A moment given as seconds and nanoseconds since the epoch, in the server's local zone with
// the offset in force at that moment.
json::DateTime localDateTime(std::int64_t seconds, std::int32_t nanoseconds);

}  // namespace tabulon
