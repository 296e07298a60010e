#pragma once
// The workbook part (xl/workbook.xml): the sheets in tab order and the date system.
#include <string>
#include <string_view>
#include <vector>

#include "result.hpp"

namespace tabulon {

struct WorkbookPart {
    struct Sheet {
        std::string name;
        std::string relationshipId;
    };
    std::vector<Sheet> sheets;
    bool date1904 = false;
};

Result<WorkbookPart> parseWorkbookPart(std::string_view xml);

// Reads a part to its end only to learn whether it is well-formed.
Status checkWellFormed(std::string_view xml);

// The boolean of an XML attribute value ("1" or "true").
bool xmlTrue(std::string_view value);

}  // namespace tabulon
