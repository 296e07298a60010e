#pragma once
// The workbook part (xl/workbook.xml): the sheets in tab order, the date system and the defined
// names.
#include <optional>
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
    struct DefinedName {
        std::string name;
        std::optional<std::string> scope;  // the sheet a local name belongs to; none for the workbook's
        std::string formula;               // as stored, such as Data!$A$1:$B$5
    };
    std::vector<Sheet> sheets;
    bool date1904 = false;
    std::vector<DefinedName> definedNames;  // a local name whose sheet is unknown is left out
};

Result<WorkbookPart> parseWorkbookPart(std::string_view xml);

// Reads a part to its end only to learn whether it is well-formed.
Status checkWellFormed(std::string_view xml);

// The boolean of an XML attribute value ("1" or "true").
bool xmlTrue(std::string_view value);

}  // namespace tabulon
