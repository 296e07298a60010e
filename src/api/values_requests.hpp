#pragma once
// The request bodies of the values routes, and the errors they answer with a machine-readable code.
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "json/value.hpp"
#include "result.hpp"

namespace tabulon {

struct ValuesError {
    int status;
    std::string code;  // invalid_request, invalid_range, file_not_found, sheet_not_found, ...
    std::string text;
};

enum class ValueRender { Formatted, Unformatted, Formula };
enum class DateRender { Serial, Iso };
enum class ValueInput { Raw, UserEntered };

struct ValuesReadRequest {
    std::string filePath;
    std::vector<std::string> ranges;  // one for values/get
    ValueRender valueRender = ValueRender::Formatted;
    DateRender dateRender = DateRender::Serial;
    bool byColumns = false;
};

struct ValuesWriteRequest {
    std::string filePath;
    std::string range;
    std::vector<json::Array> values;  // rows of strings, numbers, booleans or null
    ValueInput valueInput = ValueInput::Raw;
};

// Unknown members are ignored; a member of the wrong type, an unknown option or a missing
// required member fails with invalid_request.
std::variant<ValuesReadRequest, ValuesError> parseValuesReadRequest(std::string_view body, bool batch);
std::variant<ValuesWriteRequest, ValuesError> parseValuesWriteRequest(std::string_view body);

inline ValuesError invalidRequest(std::string text) { return {400, "invalid_request", "Invalid request: " + text}; }

}  // namespace tabulon
