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
// "14:30:00.250", by which of the date and the time are wanted; the time keeps milliseconds when it
// has them and is cut at 23:59:59.999 rather than rounded into the next day. Nothing for a serial
// before the system's first day or past the year 9999. The 1900 system counts a 29 February 1900
// that never was: serial 60 is "1900-02-29", as the desktop shows it, and the serials before it
// are one day later than days counted from 30 December 1899.
std::optional<std::string> serialToIsoText(double serial, bool date1904, bool date, bool time);

// A span of days as an ISO 8601 duration in hours, minutes and seconds to the millisecond:
// 1.5 gives "PT36H", -0.5 "-PT12H", 0 "PT0S"; nothing for a span past the serials' range.
std::optional<std::string> serialToIsoDuration(double serial);

}  // namespace tabulon
