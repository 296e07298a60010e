#pragma once
// The request bodies of the values routes, and the errors they answer with a machine-readable code.
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "api/route_reply.hpp"
#include "json/value.hpp"
#include "result.hpp"

namespace tabulon {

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
OrFailure<ValuesReadRequest> parseValuesReadRequest(std::string_view body, bool batch);
OrFailure<ValuesWriteRequest> parseValuesWriteRequest(std::string_view body);

inline Failure invalidValuesRequest(const std::string& why) {
    return {400, "Invalid request: " + why, "invalid_request"};
}

}  // namespace tabulon
