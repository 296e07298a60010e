/*
 * Finds the tables of a worksheet, notes which of their header cells are written, and later
 * carries those texts into the column names of the table parts. TableHeaders::read resolves each
 * tablePart through the sheet's relationships and records where the header row starts and what the
 * columns are called; noteWritten only remembers texts. settle then has uniqueColumnNames work out
 * the final names, edits the parts whose names differ and returns the cells whose text had to
 * change. Position ties the steps together: name i of a table belongs to the header cell in column
 * first.column + i.
 */
#include "workbook/write/table_headers.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "text/case_fold.hpp"
#include "workbook/part_documents.hpp"
#include "workbook/session.hpp"
#include "xml/xml_names.hpp"

namespace tabulon {
namespace {

using xml::childNamed;

// Skips siblings that are not tableColumn, so that positions count columns only; a null node marks
// the end. read and settle both walk with this, which keeps their positions equal.
pugi::xml_node nextColumn(pugi::xml_node column) {
    do column = column.next_sibling();
    while (column && !xml::hasLocalName(column, "tableColumn"));
    return column;
}

pugi::xml_node firstColumn(pugi::xml_node table) {
    pugi::xml_node columns = childNamed(table, "tableColumns");
    pugi::xml_node first = columns.first_child();
    return !first || xml::hasLocalName(first, "tableColumn") ? first : nextColumn(first);
}

// The relationship id of a tablePart: its r:id, whatever prefix the sheet gave that namespace.
std::string_view relationshipId(pugi::xml_node tablePart) {
    for (pugi::xml_attribute attribute : tablePart.attributes()) {
        std::string_view name = attribute.name();
        // The colon is required so that an attribute named plain id, which is in no namespace, is
        // not taken for the relationship id.
        if (name.find(':') != std::string_view::npos && xml::localName(attribute.name()) == "id")
            return attribute.value();
    }
    return {};
}

// Comparing only the end of the type accepts both the transitional and the strict form of the
// relationship. The result points into the vector, which must outlive it.
const package::Relationship* tableLink(const std::vector<package::Relationship>& relationships, std::string_view id) {
    for (const package::Relationship& r : relationships)
        if (r.id == id && !r.external && r.type.ends_with("/table")) return &r;
    return nullptr;
}

// The table part's edited document when it has one; else the part parsed into scratch and not
// kept, so that a table not renamed keeps its bytes.
Result<const pugi::xml_document*> tableDocument(WorkbookSession& session, const std::string& part,
                                                pugi::xml_document& scratch) {
    if (session.isEdited(part)) {
        Result<pugi::xml_document*> edited = session.editPart(part);
        RETURN_IF_ERROR(edited);
        return *edited;
    }
    // From here the result points to scratch, so the caller keeps scratch alive for as long as it
    // reads the table.
    Result<std::string_view> xml = session.package().part(part);
    RETURN_IF_ERROR(xml);
    RETURN_IF_ERROR(parsePartXml(*xml, scratch));
    return &scratch;
}

}  // namespace

Result<std::unique_ptr<TableHeaders>> TableHeaders::read(WorkbookSession& session, std::string_view sheetPart,
                                                         const pugi::xml_document& sheet) {
    pugi::xml_node tableParts = childNamed(sheet.document_element(), "tableParts");
    if (!tableParts) return std::unique_ptr<TableHeaders>();
    Result<std::vector<package::Relationship>> relationships = session.relationshipsOf(sheetPart);
    RETURN_IF_ERROR(relationships);
    auto headers = std::make_unique<TableHeaders>();
    for (pugi::xml_node tablePart : tableParts.children()) {
        if (!xml::hasLocalName(tablePart, "tablePart")) continue;
        const package::Relationship* link = tableLink(*relationships, relationshipId(tablePart));
        if (!link || !(session.package().hasPart(link->target) || session.isEdited(link->target))) continue;
        pugi::xml_document scratch;
        Result<const pugi::xml_document*> document = tableDocument(session, link->target, scratch);
        RETURN_IF_ERROR(document);
        pugi::xml_node table = (*document)->document_element();
        pugi::xml_attribute headerRows = table.attribute("headerRowCount");
        // An absent count means one header row; 0 means the range starts with data, so no cell
        // names a column.
        if (headerRows && headerRows.as_int() == 0) continue;
        std::string_view ref = table.attribute("ref").value();
        Result<CellCoordinates> first = parseCellRef(rangeStartCell(ref));
        Result<CellCoordinates> last = parseCellRef(rangeEndCell(ref));
        if (!first || !last || last->column < first->column) continue;
        Table entry{link->target, *first, {}, {}};
        // Both end columns count: B2:D9 gives 4 - 2 + 1 = 3. Names beyond the width have no header
        // cell in the range and are left out.
        const auto width = static_cast<std::size_t>(last->column - first->column) + 1;
        for (pugi::xml_node column = firstColumn(table); column && entry.names.size() < width;
             column = nextColumn(column))
            entry.names.emplace_back(column.attribute("name").value());
        entry.written.resize(entry.names.size());
        headers->tables_.push_back(std::move(entry));
    }
    if (headers->tables_.empty()) return std::unique_ptr<TableHeaders>();
    return headers;
}

void TableHeaders::noteWritten(CellCoordinates at, std::string_view stored) {
    for (Table& table : tables_) {
        if (at.row != table.first.row || at.column < table.first.column) continue;
        const auto position = static_cast<std::size_t>(at.column - table.first.column);
        // The cell lies to the right of this table's columns, but another table may have its
        // header in the same row, so the search goes on.
        if (position >= table.names.size()) continue;
        // Writing the current name again clears an earlier note, so a header changed and then
        // changed back leaves nothing to settle.
        if (stored == table.names[position])
            table.written[position].reset();
        else
            table.written[position].emplace(stored);
        return;
    }
}

Result<std::vector<TableHeaders::HeaderCell>> TableHeaders::settle(WorkbookSession& session) {
    std::vector<HeaderCell> changedCells;
    for (Table& table : tables_) {
        if (std::none_of(table.written.begin(), table.written.end(), [](const auto& text) { return text.has_value(); }))
            continue;
        std::vector<std::string> names = uniqueColumnNames(table.names, table.written);
        for (std::size_t i = 0; i < names.size(); ++i) {
            // The cell already holds the noted text; only where uniqueness forced another name
            // must the caller write the cell again.
            if (table.written[i] && names[i] != *table.written[i])
                changedCells.push_back({{table.first.column + static_cast<int>(i), table.first.row}, names[i]});
            table.written[i].reset();
        }
        // Comparing before editPart keeps a table whose names come out the same from becoming an
        // edited part.
        if (names == table.names) continue;
        Result<pugi::xml_document*> document = session.editPart(table.part);
        RETURN_IF_ERROR(document);
        pugi::xml_node column = firstColumn((*document)->document_element());
        for (std::size_t i = 0; i < names.size() && column; ++i, column = nextColumn(column)) {
            if (names[i] == table.names[i]) continue;
            pugi::xml_attribute name = column.attribute("name");
            if (!name) name = column.append_attribute("name");
            name.set_value(names[i].c_str());
        }
        table.names = std::move(names);
    }
    return changedCells;
}

std::vector<std::string> uniqueColumnNames(const std::vector<std::string>& names,
                                           const std::vector<std::optional<std::string>>& written) {
    auto renamed = [&](std::size_t i) { return i < written.size() && written[i] && *written[i] != names[i]; };
    std::unordered_set<std::string> taken;  // folded
    // Names that stay are claimed before any written text is placed, so a new text also gives way
    // to an unchanged column further right.
    for (std::size_t i = 0; i < names.size(); ++i)
        if (!renamed(i)) taken.insert(foldCase(names[i]));

    // Where the search for a free number goes on, per folded text: every number below it is taken
    // (taken names only grow), which keeps many repeats of one name linear.
    std::unordered_map<std::string, std::size_t> nextNumber;
    std::size_t nextEmptyNumber = 1;
    std::vector<std::string> out = names;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (!renamed(i)) continue;
        const std::string& text = *written[i];
        // The insertion both tests and claims the text, so of two equal written texts the left one
        // gets it unchanged.
        if (!text.empty() && taken.insert(foldCase(text)).second) {
            out[i] = text;
            continue;
        }
        const std::string base = text.empty() ? std::string("Column") : text;
        const std::string key = foldCase(base);
        // Example: names A, B, C with "a" written to the second and "" to the third. "a" meets the
        // kept A and becomes "a2"; the empty text starts at its position, 3, and becomes
        // "Column3".
        std::size_t& number = text.empty() ? nextEmptyNumber : nextNumber.try_emplace(key, 2).first->second;
        if (text.empty()) number = std::max(number, i + 1);
        while (!taken.insert(key + std::to_string(number)).second) ++number;
        out[i] = base + std::to_string(number);
        ++number;
    }
    return out;
}

}  // namespace tabulon
