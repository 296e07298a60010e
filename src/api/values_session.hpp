#pragma once
// What the values routes share: their error replies, and the sheet a range names.
#include <string>
#include <variant>

#include "api/values_requests.hpp"
#include "http/context.hpp"
#include "workbook/a1_range.hpp"
#include "workbook/session.hpp"

namespace tabulon {

void renderValuesError(http::Context& ctx, const ValuesError& error);

// The range, or invalid_range.
std::variant<A1Range, ValuesError> valuesRange(const std::string& text);

// The workbook's name of the worksheet the range names (the first sheet when it names none);
// sheet_not_found, listing the workbook's sheets, when there is none of that name.
std::variant<std::string, ValuesError> valuesSheet(const WorkbookSession& session, const A1Range& range);

}  // namespace tabulon
