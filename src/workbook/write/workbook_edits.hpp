#pragma once
// What a session changes, kept from the first change until the save: the edited part documents
// and the indexes built over them.
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "package/segmented_deflate.hpp"
#include "workbook/part_documents.hpp"
#include "workbook/write/calc_chain.hpp"
#include "workbook/write/shared_string_table.hpp"
#include "workbook/write/table_headers.hpp"
#include "workbook/write/worksheet_editor.hpp"

namespace tabulon {

struct WorkbookEdits {
    PartDocuments documents;
    std::unordered_map<std::string, std::unique_ptr<WorksheetEditor>> worksheets;  // by part-name key
    // Sheets with tables only, in the order they were first edited, so that saves are repeatable.
    std::vector<std::pair<WorksheetEditor*, std::unique_ptr<TableHeaders>>> tableHeaders;
    std::unique_ptr<SharedStringTable> sharedStrings;
    // Where the segments of the shared-string part as read lie, when that is known for sure.
    std::optional<package::SegmentLayout> sharedStringsLayout;
    std::unique_ptr<CalcChain> calcChain;
    std::string calcChainPart;
    bool calcChainLoaded = false;  // calcChain stays empty when the workbook has none
};

}  // namespace tabulon
