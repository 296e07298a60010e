#pragma once
// A JSON value sent to the values routes as the value a cell stores.
#include "api/values_requests.hpp"
#include "json/value.hpp"
#include "workbook/write/cell_value.hpp"

namespace tabulon {

// Raw: a string is a text, a number a number, a boolean a boolean. User-entered: a string is read as
// a person typing it into a cell ("31", "1,234.5", "12%", "2024-03-05", "14:30", "TRUE", "=B2*2";
// a leading apostrophe keeps the rest a text); dates as serials of the workbook's date system.
// `value` is not null.
CellValue cellValueOf(const json::Value& value, ValueInput input, bool date1904);

}  // namespace tabulon
