/*
 * Walks the session's defined names for the best match and parses the formula behind it into a
 * range. A name that is not found gives an empty success, so callers can tell it from a name whose
 * formula is refused with an error.
 */
#include "workbook/defined_names.hpp"

#include "text/case_fold.hpp"
#include "text/quote.hpp"

namespace tabulon {

Result<std::optional<A1Range>> definedNameRange(const WorkbookSession& session, std::string_view name,
                                                std::string_view sheet) {
    const WorkbookPart::DefinedName* found = nullptr;
    for (const WorkbookPart::DefinedName& defined : session.definedNames()) {
        if (!equalFoldCase(defined.name, name)) continue;
        if (defined.scope && equalFoldCase(*defined.scope, sheet)) {
            found = &defined;
            break;
        }
        // Held without leaving the loop, because a name local to the sheet may still follow; the
        // first of several workbook-wide matches stays.
        if (!defined.scope && !found) found = &defined;
    }
    if (!found) return std::optional<A1Range>();
    Result<A1Range> range = parseA1Range(found->formula);
    // An unquoted sheet name holds no operator: "Data!$A$1,Data!$B$2" is two ranges, not one on
    // a sheet "Data!$A$1,Data".
    const bool plainSheet =
        range && range->sheet &&
        (found->formula.front() == '\'' || range->sheet->find_first_of("!,:() +-*/&^=<>") == std::string::npos);
    if (!plainSheet)
        return makeError("the name " + text::quoteText(found->name) + " stands for " + text::quoteText(found->formula) +
                         ", which is not one range of cells");
    return std::optional<A1Range>(std::move(range).value());
}

}  // namespace tabulon
