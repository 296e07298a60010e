/*
 * Builds a new workbook's session in memory by copying the fixed parts into its package, then
 * registers the same sheet that the workbook XML names.
 */
#include "workbook/session.hpp"
#include "workbook/write/new_workbook.hpp"

namespace tabulon {

WorkbookSession WorkbookSession::createNew() {
    WorkbookSession session;
    for (const NewWorkbookPart& part : newWorkbookParts())
        session.package_.setPart(part.name, std::string(part.content));
    session.workbookPart_ = "xl/workbook.xml";
    session.addSheet({"Sheet1", "xl/worksheets/sheet1.xml", SheetKind::Worksheet});
    return session;
}

}  // namespace tabulon
