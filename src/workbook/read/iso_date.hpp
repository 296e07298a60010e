#pragma once
// Dates stored as ISO 8601 texts (cells of type "d").
#include <optional>
#include <string_view>

namespace tabulon {

// Days since 30 December 1899 with the time of day as the fraction, for a text such as
// 2024-05-06, 2024-05-06T10:11 or 2024-05-06T10:11:12.5Z; nothing when it is not such a text.
// A zone offset is not applied: the date and time are taken as written.
std::optional<double> isoDateTimeToSerial(std::string_view text);

}  // namespace tabulon
