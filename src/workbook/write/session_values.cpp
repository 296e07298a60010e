/*
 * Writes a typed value into a cell and keeps the rest of the workbook in step with it. Text goes
 * its own way through writeCellText; other kinds are placed at the anchor of a merged range, given
 * a number format if the entry asks for one its cell does not already show, and stored. Formats
 * are resolved in the styles part by reusing an equal entry or appending one, so existing style
 * indexes stay valid. Formulas that the write replaced leave the calculation chain, and a written
 * formula makes the workbook ask for a full calculation on load.
 */
#include <algorithm>
#include <charconv>
#include <string>

#include "numfmt/number_format.hpp"
#include "workbook/part_documents.hpp"
#include "workbook/session.hpp"
#include "workbook/write/cell_value.hpp"
#include "workbook/write/workbook_edits.hpp"
#include "xml/xml_names.hpp"

namespace tabulon {
namespace {

using xml::childNamed;
using xml::hasLocalName;

// Elements of a workbook part that come before calcPr.
bool precedesCalcPr(pugi::xml_node node) {
    // A new calcPr goes after the last of these that is present, since the schema fixes the order
    // of the workbook's children.
    for (std::string_view name : {"fileVersion", "fileSharing", "workbookPr", "workbookProtection", "bookViews",
                                  "sheets", "functionGroups", "externalReferences", "definedNames"})
        if (hasLocalName(node, name)) return true;
    return false;
}

std::string_view trimSpaces(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

// Whether a typed entry keeps the cell's format: a date or time under a format that shows what was
// typed of it, or any entry its format already shows as typed (padding aside).
bool keepsCellFormat(CellFormats& formats, std::uint32_t style, const CellValue& value) {
    // A date alone is kept under a format that shows date and time, but a date with a time is not
    // kept by this test under a format that shows just the date. Formats flagged as elapsed are
    // left to the comparison below.
    const numfmt::NumberFormat::DateParts parts = formats.dateParts(style);
    if ((value.date || value.time) && !parts.elapsed && (parts.date || parts.time) && (!value.date || parts.date) &&
        (!value.time || parts.time))
        return true;
    double number = 0;
    // The whole text has to parse as one number; anything left over, as in "12abc", means the
    // format is not kept.
    auto [end, error] = std::from_chars(value.text.data(), value.text.data() + value.text.size(), number);
    if (error != std::errc() || end != value.text.data() + value.text.size()) return false;
    std::string scratch;
    // Typed "5%" matches a format that shows 5%, and the cell keeps it; a format that shows 5.00%
    // differs, so the cell gets a new style.
    return trimSpaces(formats.show(style, numfmt::generalText(number), true, number, scratch)) ==
           trimSpaces(value.typed);
}

// The id of the styles' custom number format of this code, added when there is none.
int customNumberFormat(pugi::xml_node styleSheet, std::string_view code) {
    pugi::xml_node numFmts = childNamed(styleSheet, "numFmts");
    if (!numFmts) {
        const std::string name = qualifiedChildName(styleSheet, "numFmts");
        // Put first because the schema wants numFmts ahead of the other children of the style
        // sheet.
        numFmts = styleSheet.prepend_child(name.c_str());
    }
    // New ids start at 164 or one above the highest id seen: 164 and 170 give 171, while a lone 50
    // still gives 164.
    int next = 164;
    std::size_t count = 0;
    for (pugi::xml_node numFmt : numFmts.children()) {
        if (!hasLocalName(numFmt, "numFmt")) continue;
        ++count;
        const int id = numFmt.attribute("numFmtId").as_int();
        if (code == numFmt.attribute("formatCode").value()) return id;
        next = std::max(next, id + 1);
    }
    const std::string name = qualifiedChildName(numFmts, "numFmt");
    pugi::xml_node added = numFmts.append_child(name.c_str());
    added.append_attribute("numFmtId").set_value(next);
    added.append_attribute("formatCode").set_value(std::string(code).c_str());
    // The count is set from the elements found, not raised from the stored number, which may be
    // absent or out of step.
    pugi::xml_attribute total = numFmts.attribute("count");
    (total ? total : numFmts.append_attribute("count")).set_value(count + 1);
    return next;
}

// Two cell formats that differ in nothing.
bool sameFormat(pugi::xml_node a, pugi::xml_node b) {
    // Children such as alignment are not compared, so a format that has any counts as different.
    // The price is an extra entry, never a match between formats that differ.
    if (a.first_child() || b.first_child()) return false;
    std::size_t count = 0;
    for (pugi::xml_attribute attribute : a.attributes()) {
        ++count;
        pugi::xml_attribute other = b.attribute(attribute.name());
        if (!other || std::string_view(other.value()) != attribute.value()) return false;
    }
    // Every attribute of a was found in b with the same value; equal totals then show that b has
    // no others. The order of attributes plays no part.
    return count == static_cast<std::size_t>(std::distance(b.attributes_begin(), b.attributes_end()));
}

}  // namespace

Status WorkbookSession::writeCellValue(WorksheetEditor& sheet, CellCoordinates at, const CellValue& value) {
    sheet.keepRowsAsElements();
    if (value.kind == CellValue::Kind::Text) return writeCellText(sheet, at, value.text);
    // Style lookup, header notes and the write below all use the anchor, so this has to come
    // before them.
    at = sheet.mergedAnchor(at);
    for (auto& [tablesSheet, tables] : edits().tableHeaders)
        if (tablesSheet == &sheet) tables->noteWritten(at, value.text);
    std::string style;
    // A negative numberFormat with an empty formatCode asks for no format; style then stays empty
    // and setValue gets a null pointer instead of an index.
    if ((value.numberFormat >= 0 || !value.formatCode.empty()) &&
        !keepsCellFormat(cellFormats_, sheet.styleOf(at), value)) {
        // Resolved before setValue, so a failure in the styles part returns with the cell's value
        // not yet written.
        Result<std::uint32_t> index = styleWithNumberFormat(sheet.styleOf(at), value.numberFormat, value.formatCode);
        RETURN_IF_ERROR(index);
        style = std::to_string(*index);
    }
    using Kind = WorksheetEditor::ValueKind;
    const Kind kind = value.kind == CellValue::Kind::Number    ? Kind::Number
                      : value.kind == CellValue::Kind::Boolean ? Kind::Boolean
                      : value.kind == CellValue::Kind::Formula ? Kind::Formula
                      : value.kind == CellValue::Kind::Error   ? Kind::Error
                                                               : Kind::Empty;
    // Filled by setValue with the cells whose formulas went, then handed to removeFromCalcChain so
    // that the chain does not go on naming cells without a formula.
    std::vector<CellCoordinates> formulasRemoved;
    sheet.setValue(at, kind, value.text, style.empty() ? nullptr : &style, formulasRemoved);
    RETURN_IF_ERROR(removeFromCalcChain(sheet, formulasRemoved));
    return kind == Kind::Formula ? markFullCalculation() : Status();
}

// The style as `style` with the number format in place of its own: an existing cell format that
// is the same, else a new one at the end of cellXfs.
Result<std::uint32_t> WorkbookSession::styleWithNumberFormat(std::uint32_t style, int formatId,
                                                             std::string_view formatCode) {
    Result<std::vector<package::Relationship>> relationships = relationshipsOf(workbookPart_);
    RETURN_IF_ERROR(relationships);
    std::string stylesPart;
    // The suffix matches both the transitional and the strict relationship type.
    for (const package::Relationship& r : *relationships)
        if (!r.external && r.type.ends_with("/styles")) stylesPart = r.target;
    if (stylesPart.empty()) return makeError("the workbook has no styles part");
    Result<pugi::xml_document*> document = editPart(stylesPart);
    RETURN_IF_ERROR(document);
    // A format code takes precedence over the id passed in, which it replaces.
    if (!formatCode.empty()) formatId = customNumberFormat((*document)->document_element(), formatCode);
    pugi::xml_node cellXfs = childNamed((*document)->document_element(), "cellXfs");
    std::vector<pugi::xml_node> formats;
    // Other nodes are passed over, so a position in this vector is the index cells use for the
    // format.
    for (pugi::xml_node xf : cellXfs.children())
        if (hasLocalName(xf, "xf")) formats.push_back(xf);
    if (formats.empty()) return makeError("the styles part has no cell formats");
    pugi::xml_node base = style < formats.size() ? formats[style] : formats.front();
    const std::string id = std::to_string(formatId);
    // The ids are compared as text; when they agree, nothing in cellXfs needs to change.
    if (id == base.attribute("numFmtId").value()) return style;

    // The wanted format is put together in a document of its own, so cellXfs gains nothing if an
    // equal entry turns up.
    pugi::xml_document scratch;
    pugi::xml_node wanted = scratch.append_copy(base);
    pugi::xml_attribute numFmtId = wanted.attribute("numFmtId");
    (numFmtId ? numFmtId : wanted.append_attribute("numFmtId")).set_value(id.c_str());
    pugi::xml_attribute apply = wanted.attribute("applyNumberFormat");
    (apply ? apply : wanted.append_attribute("applyNumberFormat")).set_value("1");
    // Writing the same format again from the same base finds the entry added the first time, so
    // repeated writes do not grow cellXfs, as long as the format has no children.
    for (std::size_t i = 0; i < formats.size(); ++i)
        if (sameFormat(formats[i], wanted)) return static_cast<std::uint32_t>(i);
    // Goes after the last xf, which leaves earlier indexes alone: with 12 formats the new one has
    // index 12 and the count becomes 13.
    cellXfs.insert_copy_after(wanted, formats.back());
    pugi::xml_attribute count = cellXfs.attribute("count");
    (count ? count : cellXfs.append_attribute("count")).set_value(formats.size() + 1);
    return static_cast<std::uint32_t>(formats.size());
}

// The workbook's calcPr asks for every formula to be calculated when it is opened: written formulas
// carry no value.
Status WorkbookSession::markFullCalculation() {
    Result<pugi::xml_document*> document = editPart(workbookPart_);
    RETURN_IF_ERROR(document);
    pugi::xml_node workbook = (*document)->document_element();
    pugi::xml_node calcPr = childNamed(workbook, "calcPr");
    if (!calcPr) {
        // Keeps the last match instead of stopping at the first other child, so an unlisted
        // element in between does not matter. With no match at all, calcPr goes first.
        pugi::xml_node after;
        for (pugi::xml_node child : workbook.children())
            if (precedesCalcPr(child)) after = child;
        const std::string name = qualifiedChildName(workbook, "calcPr");
        calcPr = after ? workbook.insert_child_after(name.c_str(), after) : workbook.prepend_child(name.c_str());
    }
    pugi::xml_attribute full = calcPr.attribute("fullCalcOnLoad");
    (full ? full : calcPr.append_attribute("fullCalcOnLoad")).set_value("1");
    return {};
}

}  // namespace tabulon
