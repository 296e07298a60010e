#pragma once
// Dates stored as ISO 8601 texts (cells of type "d").
#include <optional>
#include <string>
#include <string_view>

namespace tabulon {

// Days since 30 December 1899 with the time of day as the fraction, for a text such as
// 2024-05-06, 2024-05-06T10:11 or 2024-05-06T10:11:12.5Z; nothing when it is not such a text.
// A zone offset is not applied: the date and time are taken as written.
std::optional<double> isoDateTimeToSerial(std::string_view text);

// A date-time serial of the workbook's date system as "2024-03-05", "2024-03-05T14:30:00" or
// "14:30:00", by which of the date and the time are wanted (rounded to the second); nothing for a
// serial before the system's first day or past the year 9999. The 1900 system counts a 29
// February 1900 that never was, so its serials before 1 March 1900 are one day later.
std::optional<std::string> serialToIsoText(double serial, bool date1904, bool date, bool time);

}  // namespace tabulon
