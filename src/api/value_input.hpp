#pragma once
// A JSON value sent to the values routes as the value a cell stores.
#include "api/values_requests.hpp"
#include "json/value.hpp"
#include "workbook/write/cell_value.hpp"

namespace tabulon {

// Raw: a string is a text, a number a number, a boolean a boolean. User-entered: a string is read as
// a person typing it into a cell (readTypedEntry: numbers, currency, percentages, dates, times and
// error literals, each with the format it shows with; "TRUE", "=B2*2"; a leading apostrophe keeps
// the rest a text); dates as serials of the workbook's date system, a date before its first day a
// text. `value` is not null.
CellValue cellValueOf(const json::Value& value, ValueInput input, bool date1904);

}  // namespace tabulon
