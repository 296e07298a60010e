#pragma once
// What the reader needs of the styles part: the number format of each cell style, and the codes
// of the workbook's own number formats.
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "result.hpp"

namespace tabulon {

struct Styles {
    std::vector<int> cellFormatIds;                    // numFmtId of each cellXfs entry
    std::unordered_map<int, std::string> customCodes;  // numFmtId -> formatCode

    static Result<Styles> parse(std::string_view xml);

    // The number format id of a cell's style index; 0 (General) when the index has no entry.
    int formatIdOf(std::size_t styleIndex) const {
        return styleIndex < cellFormatIds.size() ? cellFormatIds[styleIndex] : 0;
    }
};

}  // namespace tabulon
