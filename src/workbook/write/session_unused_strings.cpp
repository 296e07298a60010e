// Dropping the shared strings no cell refers to any more: without it, a sheet rewritten again and
// again with new texts grows the table, and the file, without bound.
#include <algorithm>
#include <unordered_set>

#include "package/part_names.hpp"
#include "workbook/session.hpp"
#include "workbook/write/shared_string_refs.hpp"
#include "workbook/write/workbook_edits.hpp"

namespace tabulon {
namespace {

// Entries go only when many do, so that a few unused ones never cost a rewrite of every sheet.
constexpr std::uint32_t minUnused = 1000;

bool worthDropping(std::size_t unused, std::size_t entries) { return unused > minUnused && unused * 4 > entries; }

// Revision logs refer to shared strings by index as well; their references are not renumbered, so
// a workbook that has them keeps its table as it is.
bool hasRevisions(package::Package& package) {
    Result<package::ContentTypes*> types = package.contentTypes();
    if (!types) return true;
    for (const std::string& name : package.partNames()) {
        if (package::partNameKey(name).starts_with("xl/revisions/")) return true;
        std::string type = (*types)->contentTypeOf(name);
        if (type.ends_with(".revisionLog+xml") || type.ends_with(".revisionHeaders+xml")) return true;
    }
    return false;
}

// Where a sheet's cells are held: by its editor, as another edited document, or in the part's text.
struct SheetCells {
    std::string part;
    WorksheetEditor* editor = nullptr;
    pugi::xml_document* document = nullptr;
    std::string_view text;
};

// Every sheet part once. Fails when one cannot be read.
Result<std::vector<SheetCells>> sheetsWithCells(WorkbookSession& session, WorkbookEdits& edits) {
    std::vector<SheetCells> sheets;
    std::unordered_set<std::string> seen;
    for (const SheetInfo& sheet : session.sheets()) {
        std::string key = package::partNameKey(sheet.part);
        if (!seen.insert(key).second) continue;
        if (session.package().samePart(sheet.part, session.sharedStringsPart()))
            return makeError("a sheet part is the shared strings' part");
        SheetCells cells;
        cells.part = sheet.part;
        if (auto it = edits.worksheets.find(key); it != edits.worksheets.end()) {
            cells.editor = it->second.get();
        } else if (session.isEdited(sheet.part)) {
            Result<pugi::xml_document*> document = session.editPart(sheet.part);
            RETURN_IF_ERROR(document);
            cells.document = *document;
        } else if (session.package().hasPart(sheet.part)) {
            Result<std::string_view> text = session.package().part(sheet.part);
            RETURN_IF_ERROR(text);
            cells.text = *text;
        } else {
            continue;
        }
        sheets.push_back(std::move(cells));
    }
    return sheets;
}

Status markUsed(const SheetCells& sheet, std::vector<bool>& used) {
    if (sheet.editor) return sheet.editor->markSharedStrings(used);
    const auto entries = static_cast<std::uint32_t>(used.size());
    if (sheet.document)
        return forEachSharedStringRef(sheet.document->document_element(), entries,
                                      [&used](pugi::xml_node, std::uint32_t index) { used[index] = true; });
    return forEachSharedStringRef(sheet.text, entries, [&used](const SharedStringRef& ref) { used[ref.index] = true; });
}

Status renumber(package::Package& package, const SheetCells& sheet, const std::vector<std::uint32_t>& newIndex) {
    if (sheet.editor) return sheet.editor->renumberSharedStrings(newIndex);
    if (sheet.document) return renumberSharedStringRefs(sheet.document->document_element(), newIndex);
    Result<std::string> text = renumberSharedStringRefs(sheet.text, newIndex);
    RETURN_IF_ERROR(text);
    package.setPart(sheet.part, std::move(*text));
    return {};
}

}  // namespace

Status WorkbookSession::dropUnusedSharedStrings() {
    SharedStringTable* table = edits_->sharedStrings.get();
    if (!table || table->size() <= minUnused) return {};
    // Only a cell whose reference was replaced can have left an entry unused; a write into new
    // cells, the common one, is spared reading every sheet.
    if (std::none_of(edits_->worksheets.begin(), edits_->worksheets.end(),
                     [](const auto& sheet) { return sheet.second->replacedSharedString(); }))
        return {};
    if (hasRevisions(package_)) return {};

    // A sheet that cannot be read, or whose references cannot all be renumbered, leaves the table
    // as it is: the write itself still succeeds.
    Result<std::vector<SheetCells>> sheets = sheetsWithCells(*this, *edits_);
    if (!sheets) return {};
    std::vector<bool> used(table->size(), false);
    for (const SheetCells& sheet : *sheets)
        if (!markUsed(sheet, used)) return {};
    if (!worthDropping(static_cast<std::size_t>(std::count(used.begin(), used.end(), false)), used.size())) return {};

    Result<std::vector<std::uint32_t>> newIndex = table->dropUnused(used);
    RETURN_IF_ERROR(newIndex);
    for (const SheetCells& sheet : *sheets) RETURN_IF_ERROR(renumber(package_, sheet, *newIndex));
    return {};
}

}  // namespace tabulon
