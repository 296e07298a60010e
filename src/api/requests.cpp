/*
 * Ties the JSON keys of each request body to the fields they fill, and checks file paths. Each
 * memberSlots() hands out addresses of fields in the object it is called on, so that object must
 * neither move nor die while its slots are in use. A new field needs a row here and a larger array
 * size in the header.
 */
#include "api/requests.hpp"

namespace tabulon {

// A string_view may carry a NUL in mid-text, so the whole length is searched.
Status checkFilePath(std::string_view path) {
    if (path.find('\0') != std::string_view::npos) return makeError("file_path contains a NUL character");
    return {};
}

std::array<json::MemberSlot, 6> ReadRequest::memberSlots() {
    return {{
        {"file_path", "FilePath", true, &FilePath},
        {"sheet_name", "SheetName", false, &SheetName},
        {"start_row", "StartRow", false, &StartRow},
        {"end_row", "EndRow", false, &EndRow},
        {"start_col", "StartCol", false, &StartCol},
        {"end_col", "EndCol", false, &EndCol},
    }};
}

std::array<json::MemberSlot, 5> WriteRequest::memberSlots() {
    return {{
        {"file_path", "FilePath", true, &FilePath},
        {"sheet_name", "SheetName", false, &SheetName},
        {"data", "Data", true, &Data},
        {"start_row", "StartRow", false, &StartRow},
        {"start_col", "StartCol", false, &StartCol},
    }};
}

std::array<json::MemberSlot, 7> ChartRequest::memberSlots() {
    return {{
        {"file_path", "FilePath", true, &FilePath},
        {"sheet_name", "SheetName", false, &SheetName},
        {"chart_type", "ChartType", true, &ChartType},
        {"data_range", "DataRange", true, &DataRange},
        {"title", "Title", false, &Title},
        {"x_axis_title", "XAxisTitle", false, &XAxisTitle},
        {"y_axis_title", "YAxisTitle", false, &YAxisTitle},
    }};
}

}  // namespace tabulon
