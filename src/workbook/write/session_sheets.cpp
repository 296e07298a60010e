/*
 * Adds an empty worksheet to an open workbook and returns its index, or returns the index of the
 * sheet that already has the name. The steps depend on one another: a free sheet id and part name
 * are chosen, the workbook part gets a relationship to that part, the sheet element records the
 * relationship's id, and then the part is built and the session's sheet list extended. The
 * namespaces come from the workbook element where it declares them, so a strict workbook gets a
 * strict sheet.
 */
#include <algorithm>

#include "package/namespaces.hpp"
#include "package/part_names.hpp"
#include "text/case_fold.hpp"
#include "workbook/session.hpp"
#include "workbook/sheet_names.hpp"
#include "workbook/write/workbook_edits.hpp"
#include "xml/xml_names.hpp"

namespace tabulon {
namespace {

constexpr std::string_view worksheetContentType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml";

// The namespace a prefix ("" for the default) stands for on the element.
std::string_view namespaceOf(pugi::xml_node element, std::string_view prefix) {
    std::string attribute = prefix.empty() ? "xmlns" : "xmlns:" + std::string(prefix);
    // Walks from the element up through its parents, so the nearest declaration wins. The view
    // returned points into the document and holds while that attribute stays as it is.
    for (pugi::xml_node node = element; node; node = node.parent())
        if (pugi::xml_attribute declared = node.attribute(attribute.c_str())) return declared.value();
    return {};
}

std::string_view prefixOf(pugi::xml_node element) {
    std::string_view name = element.name();
    std::size_t colon = name.find(':');
    return colon == std::string_view::npos ? std::string_view() : name.substr(0, colon);
}

// The prefix the workbook binds to the relationships namespace, declared as "r" when it has none.
std::string relationshipsPrefix(pugi::xml_node workbook, std::string_view& relationshipsNamespace) {
    for (pugi::xml_attribute attribute : workbook.attributes()) {
        std::string_view name = attribute.name();
        std::string_view value = attribute.value();
        if (name.starts_with("xmlns:") &&
            (value == package::relationshipsNamespace || value == package::strictRelationshipsNamespace)) {
            // The caller builds the relationship type from this same namespace, so the type and
            // the id attribute agree, in the transitional form or the strict one.
            relationshipsNamespace = value;
            return std::string(name.substr(6));
        }
    }
    relationshipsNamespace = package::relationshipsNamespace;
    workbook.append_attribute("xmlns:r") = package::relationshipsNamespace.data();
    return "r";
}

pugi::xml_node sheetsElement(pugi::xml_node workbook) {
    for (pugi::xml_node child : workbook.children())
        if (xml::hasLocalName(child, "sheets")) return child;
    return workbook.append_child(qualifiedChildName(workbook, "sheets").c_str());
}

void buildEmptyWorksheet(pugi::xml_document& document, std::string_view mainNamespace,
                         std::string_view relationshipsNamespace) {
    pugi::xml_node root = document.append_child("worksheet");
    // The copies into std::string give pugixml the terminated text it needs, which a view does not
    // promise.
    root.append_attribute("xmlns") = std::string(mainNamespace).c_str();
    root.append_attribute("xmlns:r") = std::string(relationshipsNamespace).c_str();
    // The schema fixes the order of these children: dimension, sheetViews, sheetFormatPr,
    // sheetData, pageMargins.
    root.append_child("dimension").append_attribute("ref") = "A1";
    root.append_child("sheetViews").append_child("sheetView").append_attribute("workbookViewId") = 0;
    root.append_child("sheetFormatPr").append_attribute("defaultRowHeight") = 15;
    root.append_child("sheetData");
    // Margins are held as text, so they are written digit for digit with no conversion from
    // floating point.
    pugi::xml_node margins = root.append_child("pageMargins");
    for (auto [name, value] : {std::pair{"left", "0.7"},
                               {"right", "0.7"},
                               {"top", "0.75"},
                               {"bottom", "0.75"},
                               {"header", "0.3"},
                               {"footer", "0.3"}})
        margins.append_attribute(name) = value;
}

}  // namespace

Result<std::size_t> WorkbookSession::addWorksheet(std::string_view name) {
    RETURN_IF_ERROR(checkSheetName(name));
    if (std::optional<std::size_t> existing = findSheetIndex(name)) return *existing;
    if (workbookPart_.empty()) return makeError("the package has no workbook part");
    Result<pugi::xml_document*> document = editPart(workbookPart_);
    RETURN_IF_ERROR(document);
    pugi::xml_node workbook = (*document)->document_element();
    pugi::xml_node sheets = sheetsElement(workbook);

    // A sheetId that is missing or not a number reads as 0 and does not raise the maximum. Ids 1,
    // 3 and 7 give 8, so gaps are not filled.
    unsigned maxId = 0;
    for (pugi::xml_node sheet : sheets.children())
        if (xml::hasLocalName(sheet, "sheet")) maxId = std::max(maxId, sheet.attribute("sheetId").as_uint());
    const unsigned sheetId = maxId + 1;
    std::string part;
    // The part number starts at the sheet id but may run ahead of it: with id 8 and sheet8.xml
    // taken, sheet9.xml is tried next. Documents under edit are checked as well as the package's
    // parts.
    for (unsigned n = sheetId;; ++n) {
        part = "xl/worksheets/sheet" + std::to_string(n) + ".xml";
        if (!package_.hasPart(part) && !edits().documents.contains(part)) break;
    }

    std::string_view relationshipsNamespace;
    std::string prefix = relationshipsPrefix(workbook, relationshipsNamespace);
    // Comes before the sheet element is appended, because the element needs the id and a failure
    // here must not leave a sheet without a target.
    Result<std::string> id = addRelationship(workbookPart_, std::string(relationshipsNamespace) + "/worksheet",
                                             package::relativeTarget(workbookPart_, part));
    RETURN_IF_ERROR(id);
    pugi::xml_node sheet = sheets.append_child(qualifiedChildName(sheets, "sheet").c_str());
    sheet.append_attribute("name") = std::string(name).c_str();
    sheet.append_attribute("sheetId") = sheetId;
    sheet.append_attribute((prefix + ":id").c_str()) = id->c_str();

    // Looked up through the workbook's own prefix: for x:workbook that is xmlns:x, not the default
    // namespace.
    std::string_view mainNamespace = namespaceOf(workbook, prefixOf(workbook));
    if (mainNamespace.empty()) mainNamespace = package::spreadsheetMainNamespace;
    buildEmptyWorksheet(createPart(part, worksheetContentType), mainNamespace, relationshipsNamespace);
    addSheet({std::string(name), part, SheetKind::Worksheet});
    return sheets_.size() - 1;
}

}  // namespace tabulon
