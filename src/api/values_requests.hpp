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
    // Rows of strings, numbers, booleans or null; sent by columns, turned into rows (short columns
    // filled with null).
    std::vector<json::Array> values;
    ValueInput valueInput = ValueInput::Raw;
    bool overwrite = false;  // append: write over values below the table instead of refusing
};

// A body that is not one JSON object (white space around it aside), an unknown member, a member of
// the wrong type, an unknown option or a missing required member fails with invalid_request.
// `append` takes insert_data too.
OrFailure<ValuesReadRequest> parseValuesReadRequest(std::string_view body, bool batch);
OrFailure<ValuesWriteRequest> parseValuesWriteRequest(std::string_view body, bool append);

inline Failure invalidValuesRequest(const std::string& why) {
    return {400, "Invalid request: " + why, "invalid_request"};
}

}  // namespace tabulon
