/*
 * Tests a proposed sheet name against the naming rules one after another and reports the first one
 * broken. The blank test has to come first, because front() and back() are undefined on an empty
 * view.
 */
#include "workbook/sheet_names.hpp"

#include <string>

#include "text/case_fold.hpp"

namespace tabulon {

Status checkSheetName(std::string_view name) {
    if (name.empty()) return makeError("the sheet name can not be blank");
    // Counted in code points, not bytes: 31 characters of three bytes each make 93 bytes and still
    // pass.
    if (countCodePoints(name) > static_cast<std::size_t>(maxSheetNameLength))
        return makeError("the sheet name length exceeds the " + std::to_string(maxSheetNameLength) +
                         " characters limit");
    if (name.front() == '\'' || name.back() == '\'')
        return makeError("the first or last character of the sheet name can not be a single quote");
    if (name.find_first_of(":\\/?*[]") != std::string_view::npos)
        return makeError("the sheet can not contain any of the characters :\\/?*[or]");
    return {};
}

}  // namespace tabulon
