/*
 * Parses the bodies of the values routes into request structs, turning each problem into an
 * invalid-request failure with a message for the caller. bodyMembers first checks the JSON and the
 * set of member names; the other helpers then pick out single members and check their types.
 * Checks run in a fixed order and stop at the first problem, so a body with several faults reports
 * one. Values given by columns leave here as rows, so later code handles one layout.
 */
#include "api/values_requests.hpp"

#include <algorithm>
#include <utility>

#include "api/requests.hpp"
#include "json/reader.hpp"
#include "text/quote.hpp"

namespace tabulon {
namespace {

using Members = json::Object;

const json::Value* member(const Members& members, const std::string& key) {
    auto it = members.find(key);
    // A null member counts as missing, so "range": null gives "range is required", not a type
    // error.
    return it == members.end() || it->second.is<std::nullptr_t>() ? nullptr : &it->second;
}

// A text member; fails when it is there but no string, or when required and missing or empty.
Result<std::string> textMember(const Members& members, const std::string& key, bool required) {
    const json::Value* value = member(members, key);
    if (!value) {
        if (required) return makeError(key + " is required");
        return std::string();
    }
    if (!value->is<std::string>()) return makeError(key + " must be a string");
    // An empty string gets the same message as a missing member, since neither names anything.
    if (required && value->as<std::string>().empty()) return makeError(key + " is required");
    return value->as<std::string>();
}

// One of the option's names, as its position; the first when the member is missing.
Result<int> optionMember(const Members& members, const std::string& key,
                         std::initializer_list<std::string_view> names) {
    Result<std::string> text = textMember(members, key, false);
    RETURN_IF_ERROR(text);
    // An empty string also picks the first name, as textMember returns the same for it and for a
    // missing member.
    if (text->empty()) return 0;
    int position = 0;
    std::string listed;
    for (std::string_view name : names) {
        // The comparison is exact, so "Serial" does not match "serial".
        if (*text == name) return position;
        // The counter both numbers the names and sets the separators: at 0 no comma is written,
        // from 1 on one is.
        listed += (position++ ? ", " : "") + std::string(name);
    }
    return makeError(key + " must be one of " + listed);
}

// The body's members, when it is one JSON object with no member but those known.
Result<Members> bodyMembers(std::string_view body, std::initializer_list<std::string_view> known) {
    Result<std::size_t> end = json::scanValue(body);
    RETURN_IF_ERROR(end);
    // Only whitespace may follow the value: for `{} x` the scan ends at 2 and the search finds the
    // x at 3, which is refused.
    const std::size_t after = body.find_first_not_of(" \t\r\n", *end);
    if (after != std::string_view::npos)
        return makeError("invalid character " + text::quoteCharacter(body.substr(after)) + " after top-level value");
    Result<json::Value> value = json::readValue(body);
    RETURN_IF_ERROR(value);
    if (!value->is<json::Object>()) return makeError("the body must be a JSON object");
    // Unknown names are refused, not ignored, so a misspelt option cannot quietly fall back to its
    // default.
    for (const auto& [key, ignored] : value->as<json::Object>())
        if (std::find(known.begin(), known.end(), key) == known.end())
            return makeError("unknown member " + text::quoteText(key));
    return std::move(value->as<json::Object>());
}

Result<std::string> filePathMember(const Members& members) {
    Result<std::string> path = textMember(members, "file_path", true);
    if (!path) return path;
    // The path is checked only once it is known to be a non-empty string, so a missing one is
    // reported as required.
    RETURN_IF_ERROR(checkFilePath(*path));
    return path;
}

// Columns into rows; a short column leaves nulls.
std::vector<json::Array> transposed(const std::vector<json::Array>& columns) {
    std::size_t height = 0;
    for (const json::Array& column : columns) height = std::max(height, column.size());
    // Every row starts at full width with null elements: the columns [1, 2] and [3] give the rows
    // [1, 3] and [2, null].
    std::vector<json::Array> rows(height, json::Array(columns.size()));
    for (std::size_t c = 0; c < columns.size(); ++c)
        for (std::size_t r = 0; r < columns[c].size(); ++r) rows[r][c] = columns[c][r];
    return rows;
}

}  // namespace

OrFailure<ValuesReadRequest> parseValuesReadRequest(std::string_view body, bool batch) {
    Result<Members> members =
        bodyMembers(body, {"file_path", batch ? "ranges" : "range", "value_render", "date_render", "major_dimension"});
    if (!members) return invalidValuesRequest(members.error());
    ValuesReadRequest request;
    Result<std::string> path = filePathMember(*members);
    if (!path) return invalidValuesRequest(path.error());
    request.filePath = std::move(*path);
    if (batch) {
        const json::Value* ranges = member(*members, "ranges");
        // An empty list is refused along with a missing one, so a parsed request has at least one
        // range.
        if (!ranges || !ranges->is<json::Array>() || ranges->as<json::Array>().empty())
            return invalidValuesRequest("ranges must be a non-empty list of texts");
        for (const json::Value& range : ranges->as<json::Array>()) {
            if (!range.is<std::string>()) return invalidValuesRequest("ranges must be a non-empty list of texts");
            request.ranges.push_back(range.as<std::string>());
        }
    } else {
        Result<std::string> range = textMember(*members, "range", true);
        if (!range) return invalidValuesRequest(range.error());
        request.ranges.push_back(std::move(*range));
    }
    // The positions are cast to enums below, so the names must stay in the order of the
    // enumerators, and the first name is the default.
    Result<int> render = optionMember(*members, "value_render", {"formatted", "unformatted", "formula"});
    Result<int> dates = optionMember(*members, "date_render", {"serial", "iso"});
    Result<int> dimension = optionMember(*members, "major_dimension", {"rows", "columns"});
    // The results may be dereferenced only after this loop has found no failure among them.
    for (const Result<int>* option : {&render, &dates, &dimension})
        if (!*option) return invalidValuesRequest(option->error());
    request.valueRender = static_cast<ValueRender>(*render);
    request.dateRender = static_cast<DateRender>(*dates);
    request.byColumns = *dimension == 1;
    return request;
}

OrFailure<ValuesWriteRequest> parseValuesWriteRequest(std::string_view body, bool append) {
    Result<Members> members =
        append ? bodyMembers(body, {"file_path", "range", "values", "value_input", "major_dimension", "insert_data"})
               : bodyMembers(body, {"file_path", "range", "values", "value_input", "major_dimension"});
    if (!members) return invalidValuesRequest(members.error());
    ValuesWriteRequest request;
    Result<std::string> path = filePathMember(*members);
    if (!path) return invalidValuesRequest(path.error());
    request.filePath = std::move(*path);
    Result<std::string> range = textMember(*members, "range", true);
    if (!range) return invalidValuesRequest(range.error());
    request.range = std::move(*range);
    Result<int> input = optionMember(*members, "value_input", {"raw", "user_entered"});
    Result<int> dimension = optionMember(*members, "major_dimension", {"rows", "columns"});
    for (const Result<int>* option : {&input, &dimension})
        if (!*option) return invalidValuesRequest(option->error());
    request.valueInput = static_cast<ValueInput>(*input);
    Result<std::string> insert = textMember(*members, "insert_data", false);
    if (!insert) return invalidValuesRequest(insert.error());
    // This name is recognised so that it gets an answer of its own, not the general one for
    // unknown names.
    if (*insert == "insert_rows")
        return invalidValuesRequest(
            "insert_data \"insert_rows\" is not supported yet: the rows below the table cannot be moved down with "
            "their merged ranges, formulas and tables; leave insert_data out (a conflict is refused) or send "
            "\"overwrite\"");
    request.overwrite = *insert == "overwrite";
    // By now anything but an empty text or "overwrite" is an unknown name.
    if (!insert->empty() && !request.overwrite)
        return invalidValuesRequest("insert_data must be one of overwrite, insert_rows");

    const std::string shape = "values must be a list of rows, each a list of strings, numbers, booleans or nulls";
    const json::Value* values = member(*members, "values");
    if (!values) return invalidValuesRequest("values is required");
    if (!values->is<json::Array>()) return invalidValuesRequest(shape);
    // The shape is checked before any transposing, so the inner lists may still be columns here.
    // They may differ in length, and an empty outer list passes.
    for (const json::Value& row : values->as<json::Array>()) {
        if (!row.is<json::Array>()) return invalidValuesRequest(shape);
        for (const json::Value& cell : row.as<json::Array>())
            if (cell.is<json::Array>() || cell.is<json::Object>()) return invalidValuesRequest(shape);
        request.values.push_back(row.as<json::Array>());
    }
    // From here on the values are rows; nulls that fill up short columns read as cells to leave
    // alone, just like nulls the caller sent.
    if (*dimension == 1) request.values = transposed(request.values);
    return request;
}

}  // namespace tabulon
