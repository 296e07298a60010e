#pragma once
// The package of a new workbook: one empty, selected worksheet "Sheet1" and the parts around it.
#include <span>
#include <string_view>

namespace tabulon {

struct NewWorkbookPart {
    std::string_view name;  // part name without a leading "/", as stored in the archive
    std::string_view content;
};

// In the order they are written to the archive. No shared-string part: the first text cell makes it.
std::span<const NewWorkbookPart> newWorkbookParts();

}  // namespace tabulon
