/*
 * Writes texts into cells and keeps the parts that depend on them in step. A write gets or makes
 * the sheet's editor, fits the text, tells the sheet's tables, enters the text in the shared
 * strings, points the cell at that entry and takes any formula it replaced out of the calculation
 * chain. Editors, string table and chain are loaded on first use and held in the session's
 * WorkbookEdits. Table headers are settled and an empty chain is dropped at save, before the
 * documents are written back.
 */
#include <algorithm>

#include "package/part_names.hpp"
#include "workbook/session.hpp"
#include "workbook/sheet_lookup.hpp"
#include "workbook/write/cell_text.hpp"
#include "workbook/write/workbook_edits.hpp"
#include "xml/xml_names.hpp"

namespace tabulon {
namespace {

constexpr std::string_view sharedStringsPartName = "xl/sharedStrings.xml";

// Compares just the last path segment, so the transitional and strict namespaces both match: a
// type ending in "/calcChain" passes, one ending in "/myCalcChain" does not. The strict size test
// keeps the index of the slash from wrapping below zero.
bool hasKind(std::string_view relationshipType, std::string_view kind) {
    return relationshipType.size() > kind.size() && relationshipType.ends_with(kind) &&
           relationshipType[relationshipType.size() - kind.size() - 1] == '/';
}

// Gives 0 when no sheet has the name or its sheetId is missing or not a number.
std::uint32_t sheetIdIn(pugi::xml_node workbook, std::string_view name) {
    pugi::xml_node sheets;
    for (pugi::xml_node child : workbook.children())
        if (xml::hasLocalName(child, "sheets")) sheets = child;
    for (pugi::xml_node sheet : sheets.children())
        if (xml::hasLocalName(sheet, "sheet") && name == sheet.attribute("name").value())
            return sheet.attribute("sheetId").as_uint();
    return 0;
}

}  // namespace

// Letters are raised to upper case by hand, independent of the locale, so "b7" is parsed as "B7".
// The sheet is looked up first, so an unknown sheet is reported before a bad reference.
Status WorkbookSession::setCellText(std::string_view sheetName, std::string_view cellRef, std::string_view text) {
    Result<WorksheetEditor*> sheet = editWorksheet(sheetName);
    RETURN_IF_ERROR(sheet);
    std::string upper(cellRef);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : char(c); });
    Result<CellCoordinates> at = parseCellRef(upper);
    RETURN_IF_ERROR(at);
    return writeCellText(**sheet, *at, text);
}

// The first call for a sheet parses and indexes its part; later calls find the same editor by the
// part's key. The editor is stored after the last step that can fail, so a failed call leaves no
// half-made editor behind.
Result<WorksheetEditor*> WorkbookSession::editWorksheet(std::string_view sheetName) {
    Result<const SheetInfo*> info = lookupWorksheet(*this, sheetName);
    RETURN_IF_ERROR(info);
    WorkbookEdits& edited = edits();
    std::string key = package::partNameKey((*info)->part);
    if (auto it = edited.worksheets.find(key); it != edited.worksheets.end()) return it->second.get();
    Result<pugi::xml_document*> document = editPart((*info)->part);
    RETURN_IF_ERROR(document);
    Result<std::unique_ptr<WorksheetEditor>> editor = WorksheetEditor::index(**document);
    RETURN_IF_ERROR(editor);
    Result<std::unique_ptr<TableHeaders>> tables = TableHeaders::read(*this, (*info)->part, **document);
    RETURN_IF_ERROR(tables);
    (*editor)->sheetId = sheetIdOf(**info);
    // The map owns the editor through a pointer, so this address holds while the map grows. The
    // table headers and the document's writer keep it too, which is why dropWrittenDocuments
    // clears all of them together.
    WorksheetEditor* kept = edited.worksheets.emplace(std::move(key), std::move(*editor)).first->second.get();
    if (*tables) edited.tableHeaders.emplace_back(kept, std::move(*tables));
    edited.documents.attachWriter((*info)->part, kept);
    return kept;
}

// The tables are told the fitted text, not the given one, so that a column name agrees with what
// its cell stores. The view may point into scratch, which must live until the text is stored.
Status WorkbookSession::writeCellText(WorksheetEditor& sheet, CellCoordinates at, std::string_view text) {
    std::string scratch;
    std::string_view stored = fitCellText(text, scratch);
    for (auto& [tablesSheet, tables] : edits().tableHeaders)
        if (tablesSheet == &sheet) tables->noteWritten(at, stored);
    return storeCellText(sheet, at, stored);
}

// The string table is fetched before the sheet is touched, so a failure there leaves the cell as
// it was. The text goes to the cell mergedAnchor gives, which may differ from the one asked for.
Status WorkbookSession::storeCellText(WorksheetEditor& sheet, CellCoordinates at, std::string_view stored) {
    Result<SharedStringTable*> strings = sharedStringTable();
    RETURN_IF_ERROR(strings);
    std::uint32_t entry = (*strings)->indexOf(stored);
    std::vector<CellCoordinates> formulasRemoved;
    sheet.setSharedString(sheet.mergedAnchor(at), entry, formulasRemoved);
    return removeFromCalcChain(sheet, formulasRemoved);
}

// Returns early when no formula was replaced, so plain writes do not load the chain at all.
Status WorkbookSession::removeFromCalcChain(const WorksheetEditor& sheet, const std::vector<CellCoordinates>& cells) {
    if (cells.empty()) return {};
    Result<CalcChain*> chain = calcChain();
    RETURN_IF_ERROR(chain);
    if (*chain)
        for (CellCoordinates cell : cells) (*chain)->remove(sheet.sheetId, cell);
    return {};
}

// Header cells written name their table columns; a header that would repeat a name or be empty
// gets another, and its cell the same text.
Status WorkbookSession::settleTableHeaders() {
    for (auto& [sheet, tables] : edits().tableHeaders) {
        Result<std::vector<TableHeaders::HeaderCell>> cells = tables->settle(*this);
        RETURN_IF_ERROR(cells);
        // Stored directly rather than through writeCellText, so the tables are not told of their
        // own correction as if it were a new write.
        for (const TableHeaders::HeaderCell& cell : *cells) RETURN_IF_ERROR(storeCellText(*sheet, cell.at, cell.text));
    }
    return {};
}

Result<SharedStringTable*> WorkbookSession::sharedStringTable() {
    WorkbookEdits& edited = edits();
    if (edited.sharedStrings) return edited.sharedStrings.get();
    if (sharedStringsPart_.empty()) {
        // Fetched before the relationship is added, so a failure here does not leave a
        // relationship to a part without a type.
        Result<package::ContentTypes*> types = package_.contentTypes();
        RETURN_IF_ERROR(types);
        // The leading slash makes the target absolute, so it holds whatever folder the workbook
        // part is in.
        Result<std::string> id =
            addRelationship(workbookPart_, sharedStringsRelationshipType, "/" + std::string(sharedStringsPartName));
        RETURN_IF_ERROR(id);
        (*types)->setOverride(sharedStringsPartName, sharedStringsContentType);
        sharedStringsPart_ = sharedStringsPartName;
        edited.sharedStrings = SharedStringTable::empty();
    } else {
        Result<std::unique_ptr<SharedStringTable>> table = readSharedStringTable();
        RETURN_IF_ERROR(table);
        edited.sharedStrings = std::move(*table);
    }
    return edited.sharedStrings.get();
}

// Null is a valid result and means the workbook has no chain. calcChainLoaded tells that apart
// from not having looked yet.
Result<CalcChain*> WorkbookSession::calcChain() {
    WorkbookEdits& edited = edits();
    if (edited.calcChainLoaded) return edited.calcChain.get();
    Result<std::vector<package::Relationship>> relationships = relationshipsOf(workbookPart_);
    RETURN_IF_ERROR(relationships);
    for (const package::Relationship& r : *relationships) {
        if (r.external || !hasKind(r.type, "calcChain")) continue;
        // A relationship to a part that does not exist counts as no chain instead of failing the
        // write.
        if (!package_.hasPart(r.target) && !edited.documents.contains(r.target)) continue;
        Result<pugi::xml_document*> document = editPart(r.target);
        RETURN_IF_ERROR(document);
        edited.calcChain = std::make_unique<CalcChain>(**document);
        edited.calcChainPart = r.target;
        break;
    }
    edited.calcChainLoaded = true;
    return edited.calcChain.get();
}

// A chain without entries is not valid; the application rebuilds one when it needs it.
Status WorkbookSession::dropEmptyCalcChain() {
    // A chain that was not loaded is null here and stays untouched; one is loaded when a write
    // replaces a formula.
    WorkbookEdits& edited = edits();
    if (!edited.calcChain || !edited.calcChain->empty()) return {};
    std::string relsName = package::relationshipsPartName(workbookPart_);
    Result<pugi::xml_document*> rels = editPart(relsName);
    RETURN_IF_ERROR(rels);
    pugi::xml_node root = (*rels)->document_element();
    for (pugi::xml_node node = root.first_child(); node;) {
        // The next sibling is taken first because removing a node destroys it. Targets are
        // compared once resolved: from xl/workbook.xml, "calcChain.xml" and "/xl/calcChain.xml"
        // name the same part.
        pugi::xml_node next = node.next_sibling();
        if (xml::hasLocalName(node, "Relationship") &&
            std::string_view(node.attribute("TargetMode").value()) != "External" &&
            package::partNamesEqual(package::resolveTarget(workbookPart_, node.attribute("Target").value()),
                                    edited.calcChainPart))
            root.remove_child(node);
        node = next;
    }
    if (Result<package::ContentTypes*> types = package_.contentTypes(); types)
        (*types)->removeOverride(edited.calcChainPart);
    // The document has to go as well as the package part, because saveAs writes the documents back
    // after this step.
    edited.documents.forget(edited.calcChainPart);
    package_.removePart(edited.calcChainPart);
    edited.calcChain.reset();
    return {};
}

// An open document wins over the package, whose bytes may be behind it. Failures give 0 rather
// than an error, and editWorksheet carries on with that.
std::uint32_t WorkbookSession::sheetIdOf(const SheetInfo& sheet) {
    if (edits().documents.contains(workbookPart_)) {
        Result<pugi::xml_document*> workbook = editPart(workbookPart_);
        return workbook ? sheetIdIn((*workbook)->document_element(), sheet.name) : 0;
    }
    // Read without keeping a document, so that the workbook part stays as it was.
    Result<std::string_view> xml = package_.part(workbookPart_);
    if (!xml) return 0;
    pugi::xml_document workbook;
    if (!workbook.load_buffer(xml->data(), xml->size())) return 0;
    return sheetIdIn(workbook.document_element(), sheet.name);
}

}  // namespace tabulon
