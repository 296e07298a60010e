/*
 * Indexes a worksheet document by row and column, writes cells into it and serialises it. Rows up
 * to lastStoredRow_ are elements of the document; rows added after them are normally kept as bare
 * column and string-index pairs and become XML text only in write. index comes first, then
 * checkTableArea or writeWithin names the area about to be filled, then cells are set, and write
 * settles shared formulas and the dimension before output. Each setter also records what later
 * steps need: removed formulas, moved formula anchors and whether a shared string may have lost
 * its last user.
 */
#include "workbook/write/worksheet_editor.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "formula/formula_shift.hpp"
#include "text/xml_text.hpp"
#include "workbook/part_documents.hpp"
#include "workbook/write/shared_string_refs.hpp"
#include "xml/xml_names.hpp"

namespace tabulon {
namespace {

using xml::childNamed;
using xml::hasLocalName;

// The whole text must be a number: "12" gives 12, while "", "12x", "0", "-3" and a value too large
// for int give `otherwise`.
int parsePositive(const char* text, int otherwise) {
    int value = 0;
    auto [end, error] = std::from_chars(text, text + std::strlen(text), value);
    return error == std::errc() && *end == '\0' && value > 0 ? value : otherwise;
}

// "B12" without allocating: the column letters, then the row in decimal.
std::size_t writeCellRef(CellCoordinates at, char* out) {
    char letters[4];
    std::size_t n = 0;
    // Column letters have no zero digit, hence the - 1 in both steps. Column 28 gives 27 % 26 = 1,
    // B, then 27 / 26 = 1, A; the letters come out last first and are reversed to AB.
    for (int column = at.column; column > 0; column = (column - 1) / 26)
        letters[n++] = static_cast<char>('A' + (column - 1) % 26);
    for (std::size_t i = 0; i < n; ++i) out[i] = letters[n - 1 - i];
    // No terminator is written, so callers use the returned length. The buffer must have room for
    // the letters and 8 more characters.
    return static_cast<std::size_t>(std::to_chars(out + n, out + n + 8, at.row).ptr - out);
}

// "B2:C5", or "B2" for a single cell.
std::size_t writeRangeRef(CellCoordinates first, CellCoordinates last, char* out) {
    std::size_t length = writeCellRef(first, out);
    if (first == last) return length;
    out[length++] = ':';
    return length + writeCellRef(last, out + length);
}

// Cells two areas have in common.
std::int64_t commonCells(CellCoordinates firstA, CellCoordinates lastA, CellCoordinates firstB, CellCoordinates lastB) {
    const std::int64_t columns = std::min(lastA.column, lastB.column) - std::max(firstA.column, firstB.column) + 1;
    const std::int64_t rows = std::min(lastA.row, lastB.row) - std::max(firstA.row, firstB.row) + 1;
    // Both extents are tested because two negative ones would multiply to a positive count. B2:D4
    // and C3:F9 share 2 columns and 2 rows, so 4 cells.
    return columns > 0 && rows > 0 ? columns * rows : 0;
}

// Elements that come before sheetData in a worksheet.
bool precedesSheetData(pugi::xml_node node) {
    // The schema fixes the order of a worksheet's children, so a new sheetData has to follow the
    // last of these that is present.
    for (std::string_view name : {"sheetPr", "dimension", "sheetViews", "sheetFormatPr", "cols"})
        if (hasLocalName(node, name)) return true;
    return false;
}

}  // namespace

Result<std::unique_ptr<WorksheetEditor>> WorksheetEditor::index(pugi::xml_document& sheet) {
    pugi::xml_node worksheet = sheet.document_element();
    if (!hasLocalName(worksheet, "worksheet")) return makeError("worksheet: the root element is not worksheet");
    pugi::xml_node sheetData = childNamed(worksheet, "sheetData");
    // A sheet without sheetData gets an empty one in its proper place, so that the editor has a
    // node to add rows to.
    if (!sheetData) {
        pugi::xml_node after;
        for (pugi::xml_node child : worksheet.children())
            if (precedesSheetData(child)) after = child;
        std::string name = qualifiedChildName(worksheet, "sheetData");
        sheetData = after ? worksheet.insert_child_after(name.c_str(), after) : worksheet.prepend_child(name.c_str());
    }
    std::unique_ptr<WorksheetEditor> editor(new WorksheetEditor(sheetData));
    editor->indexRows();
    editor->indexColumns(worksheet);
    editor->indexMerges(worksheet);
    return editor;
}

WorksheetEditor::WorksheetEditor(pugi::xml_node sheetData) : sheetData_(sheetData) {
    std::string_view qualified = sheetData.name();
    std::size_t colon = qualified.find(':');
    // The prefix keeps its colon: "x:sheetData" gives "x:". New elements need it to land in the
    // same namespace as the existing ones.
    if (colon != std::string_view::npos) prefix_ = std::string(qualified.substr(0, colon + 1));
    rowName_ = name("row");
    cellName_ = name("c");
    valueName_ = name("v");
}

void WorksheetEditor::indexRows() {
    int rowNumber = 0;
    for (pugi::xml_node node : sheetData_.children()) {
        if (!hasLocalName(node, "row")) continue;
        // The row number is optional in the format; a row without a usable one follows the row
        // before it, so 5 and then an unnumbered row gives 6.
        rowNumber = parsePositive(node.attribute("r").value(), rowNumber + 1);
        lastStoredRow_ = std::max(lastStoredRow_, rowNumber);
        auto [it, added] = rows_.try_emplace(rowNumber, Row{node, {}, {}});
        if (!added) continue;  // a repeated row keeps the first; readers do not merge them either
        std::vector<std::pair<int, pugi::xml_node>>& cells = it->second.cells;
        int column = 0;
        for (pugi::xml_node cell : node.children()) {
            if (!hasLocalName(cell, "c")) continue;
            Result<CellCoordinates> at = parseCellRef(cell.attribute("r").value());
            // A cell without a readable reference likewise takes the column after the previous
            // cell. Only the column is used, as the row comes from the enclosing element.
            column = at ? at->column : column + 1;
            cells.emplace_back(column, cell);
            indexArrayFormula(cell);
        }
        // Lookups are binary searches and need ascending columns. The stable sort leaves cells of
        // the same column in document order, so a search finds the first of them.
        std::stable_sort(cells.begin(), cells.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    }
}

void WorksheetEditor::indexColumns(pugi::xml_node worksheet) {
    for (pugi::xml_node cols : worksheet.children()) {
        if (!hasLocalName(cols, "cols")) continue;
        for (pugi::xml_node col : cols.children()) {
            // Only columns with a style matter here, as the list serves to style new cells; widths
            // stay in the document untouched.
            if (!hasLocalName(col, "col") || !col.attribute("style")) continue;
            int first = parsePositive(col.attribute("min").value(), 0);
            // A missing or unusable max makes the entry cover the single column min.
            int last = parsePositive(col.attribute("max").value(), first);
            if (first > 0) columnStyles_.push_back({first, last, col.attribute("style").value()});
        }
    }
}

std::optional<WorksheetEditor::Range> WorksheetEditor::parseRange(std::string_view ref) {
    std::size_t colon = ref.find(':');
    Result<CellCoordinates> first = parseCellRef(ref.substr(0, colon));
    Result<CellCoordinates> last = parseCellRef(colon == std::string_view::npos ? ref : ref.substr(colon + 1));
    if (!first || !last) return std::nullopt;
    // Corners given in another order are normalised: "D5:B2" covers B2 to D5. The text as written
    // is kept for error messages.
    auto [left, right] = std::minmax(first->column, last->column);
    auto [top, bottom] = std::minmax(first->row, last->row);
    return Range{{left, top}, {right, bottom}, std::string(ref)};
}

void WorksheetEditor::indexMerges(pugi::xml_node worksheet) {
    pugi::xml_node mergeCells = childNamed(worksheet, "mergeCells");
    for (pugi::xml_node merge : mergeCells.children())
        if (hasLocalName(merge, "mergeCell"))
            if (std::optional<Range> range = parseRange(merge.attribute("ref").value())) merges_.push_back(*range);
}

// Only the cell that carries the array formula names its range; the others in the range hold just
// values, so one entry arises per array.
void WorksheetEditor::indexArrayFormula(pugi::xml_node cell) {
    pugi::xml_node formula = childNamed(cell, "f");
    if (formula && std::string_view(formula.attribute("t").value()) == "array")
        if (std::optional<Range> range = parseRange(formula.attribute("ref").value())) arrays_.push_back(*range);
}

// Refuses an area that would spread several values over one merged range or change part of an
// array formula. On success the area is also remembered through writeWithin; on failure the one
// set before stays.
Status WorksheetEditor::checkTableArea(CellCoordinates first, CellCoordinates last) {
    for (const Range& merge : merges_) {
        const std::int64_t cells = commonCells(first, last, merge.first, merge.last);
        // Sharing a single cell is allowed: with B2:C3 merged, a table starting at C3 puts one
        // value there, which mergedAnchor can lead to B2.
        if (cells > 1)
            return makeError("the table covers " + std::to_string(cells) + " cells of the merged range " + merge.ref +
                             ", which holds one value");
    }
    for (const Range& array : arrays_) {
        const std::int64_t cells = commonCells(first, last, array.first, array.last);
        // An array's overlap with itself is its full size, so an area covering it wholly passes
        // and one covering 2 of its 6 cells does not.
        if (cells > 0 && cells < commonCells(array.first, array.last, array.first, array.last))
            return makeError("the table covers part of the array formula range " + array.ref +
                             ", which changes only as a whole");
    }
    writeWithin(first, last);
    return {};
}

void WorksheetEditor::writeWithin(CellCoordinates first, CellCoordinates last) {
    // Keeps just the merges that touch the area, so that mergedAnchor need not search the sheet's
    // whole list for each table cell.
    tableMerges_.clear();
    for (const Range& merge : merges_)
        if (commonCells(first, last, merge.first, merge.last) > 0) tableMerges_.push_back(merge);
    table_ = Range{first, last, {}};
}

CellCoordinates WorksheetEditor::mergedAnchor(CellCoordinates at) const {
    // A merge holding a cell of the area also overlaps the area, so the short list is enough for
    // cells inside it.
    for (const Range& range : table_.holds(at) ? tableMerges_ : merges_)
        if (range.holds(at)) return range.first;
    return at;
}

WorksheetEditor::Row& WorksheetEditor::row(int number) {
    // Tables are written row by row: most calls ask for the row of the call before.
    if (lastUsed_ != rows_.end() && lastUsed_->first == number) return lastUsed_->second;
    // `it` is the first row not below the number, or the end when the number lies beyond the last
    // row; it serves as both lookup result and insertion hint.
    auto it = rows_.empty() || rows_.rbegin()->first < number ? rows_.end() : rows_.lower_bound(number);
    if (it != rows_.end() && it->first == number) {
        lastUsed_ = it;
        return it->second;
    }
    // With rowsAsElements_ a row past the end becomes an element by raising the limit. That must
    // stop once rows were added as pairs: they are output after the elements, and the limit is
    // what tells the two kinds apart.
    if (number > lastStoredRow_ && rowsAsElements_ && !hasAddedRows_) lastStoredRow_ = number;
    if (number > lastStoredRow_) {
        hasAddedRows_ = true;
        // The row has no node; setSharedString takes that as the sign to store a pair instead of a
        // cell element.
        lastUsed_ = rows_.emplace_hint(it, number, Row{});
        return lastUsed_->second;
    }
    // `it` is the end only when the limit was just raised. Otherwise a stored row follows, and
    // inserting before it keeps the rows ascending.
    pugi::xml_node node = it == rows_.end() ? sheetData_.append_child(rowName_.c_str())
                                            : sheetData_.insert_child_before(rowName_.c_str(), it->second.node);
    node.append_attribute("r").set_value(number);
    lastUsed_ = rows_.emplace_hint(it, number, Row{node, {}, {}});
    return lastUsed_->second;
}

// Returns the cell's element, creating it in column order when there is none. The row must be an
// element itself, since nothing can be appended to a null node.
pugi::xml_node WorksheetEditor::cell(Row& row, CellCoordinates at) {
    auto& cells = row.cells;
    auto it = cells.end();
    // Cells written left to right go past the last one and skip the search.
    if (!cells.empty() && cells.back().first >= at.column)
        it = std::lower_bound(cells.begin(), cells.end(), at.column,
                              [](const auto& entry, int column) { return entry.first < column; });
    if (it != cells.end() && it->first == at.column) return it->second;
    pugi::xml_node node = it == cells.end() ? row.node.append_child(cellName_.c_str())
                                            : row.node.insert_child_before(cellName_.c_str(), it->second);
    char ref[16];
    node.append_attribute("r").set_value(ref, writeCellRef(at, ref));
    cells.insert(it, {at.column, node});
    return node;
}

// The row's style wins over the column's, and the first column range holding the column decides.
// No value means the cell gets no style attribute.
std::optional<std::string> WorksheetEditor::inheritedStyle(const Row& row, int column) const {
    if (pugi::xml_attribute style = row.node.attribute("s")) return std::string(style.value());
    for (const ColumnStyle& columns : columnStyles_)
        if (column >= columns.first && column <= columns.last) return columns.style;
    return std::nullopt;
}

void WorksheetEditor::setSharedString(CellCoordinates at, std::uint32_t entry,
                                      std::vector<CellCoordinates>& formulasRemoved) {
    cellsWritten_ = true;
    Row& r = row(at.row);
    if (!r.node) {
        setAddedCell(r, at.column, entry);
        return;
    }
    pugi::xml_node c = cell(r, at);
    // Must come before clearCell, which removes the value that is compared here.
    noteReplacedValue(c, entry);
    pugi::xml_node extensions = clearCell(r, c, at, formulasRemoved);
    pugi::xml_attribute type = c.attribute("t");
    if (!type) type = c.append_attribute("t");
    type.set_value("s");
    // The value has to precede extLst to keep the schema's order, so it is inserted before that
    // element when the cell has one.
    pugi::xml_node value =
        extensions ? c.insert_child_before(valueName_.c_str(), extensions) : c.append_child(valueName_.c_str());
    // The largest 32-bit index has 10 digits, so 12 characters suffice.
    char digits[12];
    value.append_child(pugi::node_pcdata)
        .set_value(digits, static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, entry).ptr - digits));
}

// Empties the cell of formula, value and inline string but keeps its own style and its extensions.
// Returns the extLst element, or a null node, so that callers can place new content before it.
pugi::xml_node WorksheetEditor::clearCell(const Row& row, pugi::xml_node c, CellCoordinates at,
                                          std::vector<CellCoordinates>& removed) {
    removeFormula(c, at, removed);
    pugi::xml_node extensions;
    for (pugi::xml_node child = c.first_child(); child;) {
        // Taken before the child may be removed, as a removed node can no longer lead to its
        // sibling.
        pugi::xml_node next = child.next_sibling();
        if (hasLocalName(child, "v") || hasLocalName(child, "is"))
            c.remove_child(child);
        else if (hasLocalName(child, "extLst"))
            extensions = child;
        child = next;
    }
    // Metadata of the value or formula that is gone.
    c.remove_attribute("cm");
    c.remove_attribute("vm");
    // A cell element without a style shows the default one, not that of its row or column, so the
    // inherited style has to be written into the cell.
    if (!c.attribute("s"))
        if (std::optional<std::string> style = inheritedStyle(row, at.column)) c.append_attribute("s") = style->c_str();
    return extensions;
}

void WorksheetEditor::setValue(CellCoordinates at, ValueKind kind, std::string_view text, const std::string* style,
                               std::vector<CellCoordinates>& formulasRemoved) {
    cellsWritten_ = true;
    Row& r = row(at.row);
    pugi::xml_node c = cell(r, at);
    // The shared string the cell referred to may be unused now.
    replacedSharedString_ |= std::string_view(c.attribute("t").value()) == "s";
    pugi::xml_node extensions = clearCell(r, c, at, formulasRemoved);
    // Applied after clearCell, so a given style replaces both the cell's own and an inherited one.
    if (style) {
        pugi::xml_attribute s = c.attribute("s");
        (s ? s : c.append_attribute("s")).set_value(style->c_str());
    }
    if (kind == ValueKind::Boolean || kind == ValueKind::Error) {
        pugi::xml_attribute type = c.attribute("t");
        (type ? type : c.append_attribute("t")).set_value(kind == ValueKind::Boolean ? "b" : "e");
    } else {
        // Without a type the cell reads as a number; a formula is stored without a result, so it
        // needs no type either.
        c.remove_attribute("t");
    }
    // An emptied cell stays as an element, because it may still carry a style.
    if (kind == ValueKind::Empty) return;
    const std::string childName = name(kind == ValueKind::Formula ? "f" : "v");
    pugi::xml_node child =
        extensions ? c.insert_child_before(childName.c_str(), extensions) : c.append_child(childName.c_str());
    child.append_child(pugi::node_pcdata).set_value(std::string(text).c_str());
}

// Looks in the cell, then its row, then the columns, the precedence writing uses. An added row has
// no cells or node here, so it falls through to the column style; a missing or unreadable style
// gives 0.
std::uint32_t WorksheetEditor::styleOf(CellCoordinates at) const {
    std::optional<std::string> style;
    if (auto it = rows_.find(at.row); it != rows_.end()) {
        const Row& r = it->second;
        auto cellAt = std::lower_bound(r.cells.begin(), r.cells.end(), at.column,
                                       [](const auto& entry, int column) { return entry.first < column; });
        if (cellAt != r.cells.end() && cellAt->first == at.column && cellAt->second.attribute("s"))
            style = cellAt->second.attribute("s").value();
        else
            style = inheritedStyle(r, at.column);
    } else {
        for (const ColumnStyle& columns : columnStyles_)
            if (at.column >= columns.first && at.column <= columns.last) style = columns.style;
    }
    return style ? static_cast<std::uint32_t>(parsePositive(style->c_str(), 0)) : 0;
}

void WorksheetEditor::setAddedCell(Row& row, int column, std::uint32_t entry) {
    auto& cells = row.added;
    // A table's rows are written left to right: room for the row's cells at its first.
    if (cells.empty() && column >= table_.first.column && column <= table_.last.column)
        cells.reserve(static_cast<std::size_t>(table_.last.column - column) + 1);
    // Columns stay ascending, as in the stored rows: coverUsedRange relies on the first and last,
    // and appendAddedRows writes them in this order.
    auto it = cells.end();
    if (!cells.empty() && cells.back().column >= column)
        it = std::lower_bound(cells.begin(), cells.end(), column,
                              [](const AddedCell& cell, int wanted) { return cell.column < wanted; });
    if (it != cells.end() && it->column == column) {
        // The index overwritten here may have been its string's last use; writing the same index
        // again changes nothing.
        replacedSharedString_ |= it->entry != entry;
        it->entry = entry;
        return;
    }
    cells.insert(it, AddedCell{column, entry});
}

const std::string* WorksheetEditor::columnStyle(int column) const {
    for (const ColumnStyle& columns : columnStyles_)
        if (column >= columns.first && column <= columns.last) return &columns.style;
    return nullptr;
}

// The formulas and the dimension live in the document, so both are settled before it is
// serialised. The added rows are then produced as further content of sheetData, after its row
// elements.
void WorksheetEditor::write(pugi::xml_document& document, package::StreamingDeflater& out) {
    settleSharedFormulas();
    if (cellsWritten_) coverUsedRange();
    if (!hasAddedRows_) return serializeXml(document, out);
    serializeXmlWithContent(
        document, sheetData_, [this](package::StreamingDeflater& rows) { appendAddedRows(rows); }, out);
}

// Readers that size a sheet by its dimension (streaming ones do) would miss rows beyond it. The
// recorded range only grows: what it covered before stays covered.
void WorksheetEditor::coverUsedRange() {
    pugi::xml_node worksheet = sheetData_.parent();
    pugi::xml_node dimension = childNamed(worksheet, "dimension");
    // Starts as an inverted, empty box: first past the sheet's limits and last at 0, so the first
    // covered cell sets both corners.
    CellCoordinates first{maxColumnNumber + 1, maxRowNumber + 1}, last{0, 0};
    auto cover = [&](CellCoordinates at) {
        first = {std::min(first.column, at.column), std::min(first.row, at.row)};
        last = {std::max(last.column, at.column), std::max(last.row, at.row)};
    };
    if (dimension) {
        std::string_view ref = dimension.attribute("ref").value();
        Result<CellCoordinates> from = parseCellRef(rangeStartCell(ref));
        Result<CellCoordinates> to = parseCellRef(rangeEndCell(ref));
        // An unreadable range is ignored, and the new one is then built from the cells alone.
        if (from && to) {
            cover(*from);
            cover(*to);
        }
    }
    for (const auto& [number, row] : rows_) {
        // Cells are sorted, so the outer two span the row. Rows without cells do not widen the
        // range.
        if (!row.cells.empty()) {
            cover({row.cells.front().first, number});
            cover({row.cells.back().first, number});
        }
        if (!row.added.empty()) {
            cover({row.added.front().column, number});
            cover({row.added.back().column, number});
        }
    }
    // Nothing was covered, so there is no range to record.
    if (last.row == 0) return;
    if (!dimension) {
        // The schema wants dimension right after sheetPr, or first when that is absent.
        pugi::xml_node sheetProperties = childNamed(worksheet, "sheetPr");
        std::string name = qualifiedChildName(worksheet, "dimension");
        dimension = sheetProperties ? worksheet.insert_child_after(name.c_str(), sheetProperties)
                                    : worksheet.prepend_child(name.c_str());
    }
    char ref[40];
    pugi::xml_attribute attribute = dimension.attribute("ref");
    if (!attribute) attribute = dimension.append_attribute("ref");
    attribute.set_value(ref, writeRangeRef(first, last, ref));
}

void WorksheetEditor::appendAddedRows(package::StreamingDeflater& deflater) const {
    const std::string rowOpen = "<" + rowName_ + " r=\"", rowClose = "</" + rowName_ + ">";
    const std::string cellOpen = "<" + cellName_ + " r=\"", cellClose = "</" + valueName_ + "></" + cellName_ + ">";
    const std::string valueOpen = "<" + valueName_ + ">";
    char number[16];
    std::string& out = deflater.text();
    // Added rows are exactly those above lastStoredRow_, and the map yields them in ascending
    // order, as sheetData requires.
    for (auto it = rows_.upper_bound(lastStoredRow_); it != rows_.end(); ++it) {
        out += rowOpen;
        out.append(number, std::to_chars(number, number + sizeof number, it->first).ptr);
        out += "\">";
        for (const AddedCell& cell : it->second.added) {
            out += cellOpen;
            out.append(number, writeCellRef({cell.column, it->first}, number));
            // Pairs carry no style of their own; the column's is written out because a cell
            // without one would show the default style.
            if (const std::string* style = columnStyle(cell.column)) {
                out += "\" s=\"";
                text::appendXmlEscaped(out, *style, text::XmlEscape::attribute);
            }
            out += "\" t=\"s\">";
            out += valueOpen;
            out.append(number, std::to_chars(number, number + sizeof number, cell.entry).ptr);
            out += cellClose;
        }
        out += rowClose;
        deflater.spill();
    }
}

// Removes the cell's formula, if it has one, and reports the cell in `removed`. In a shared group
// only the anchor has a range, so a readable range means the others depend on this formula: its
// text and place are saved for settleSharedFormulas before the element goes.
void WorksheetEditor::removeFormula(pugi::xml_node cell, CellCoordinates at, std::vector<CellCoordinates>& removed) {
    pugi::xml_node formula = childNamed(cell, "f");
    if (!formula) return;
    if (std::string_view(formula.attribute("t").value()) == "shared")
        if (std::optional<Range> range = parseRange(formula.attribute("ref").value()))
            moved_.push_back({formula.attribute("si").value(), at, formula.text().get(), std::move(*range)});
    cell.remove_child(formula);
    removed.push_back(at);
}

// The first remaining cell of each group whose anchor was overwritten, row by row, becomes its
// anchor: the formula moved there, the range narrowed to the cells left. Settled once at the save so
// that a table overwriting a whole group does not rescan it for every cell.
void WorksheetEditor::settleSharedFormulas() {
    // Example: C2 anchors C2:C10 with A2*2, and C2 and C3 were overwritten. C4 is the first cell
    // left and becomes the anchor; the shift is 0 columns and 2 rows, giving A4*2 and the range
    // C4:C10.
    for (const MovedAnchor& moved : moved_) {
        const Range& range = moved.range;
        pugi::xml_node anchor;
        CellCoordinates anchorAt, first{maxColumnNumber, maxRowNumber}, last{0, 0};
        for (auto row = rows_.lower_bound(range.first.row); row != rows_.end() && row->first <= range.last.row; ++row) {
            const auto& cells = row->second.cells;
            auto it = std::lower_bound(cells.begin(), cells.end(), range.first.column,
                                       [](const auto& entry, int column) { return entry.first < column; });
            for (; it != cells.end() && it->first <= range.last.column; ++it) {
                pugi::xml_node formula = childNamed(it->second, "f");
                // The range may also contain plain formulas or other groups, so membership is
                // decided by the shared index.
                if (!formula || std::string_view(formula.attribute("t").value()) != "shared" ||
                    moved.sharedIndex != formula.attribute("si").value())
                    continue;
                if (!anchor) {
                    anchor = formula;
                    anchorAt = {it->first, row->first};
                }
                first = {std::min(first.column, it->first), std::min(first.row, row->first)};
                last = {std::max(last.column, it->first), std::max(last.row, row->first)};
            }
        }
        // The whole group was overwritten, so no cell needs the formula any more.
        if (!anchor) continue;
        std::string text = shiftFormula(moved.formula, anchorAt.column - moved.at.column, anchorAt.row - moved.at.row);
        anchor.text().set(text.c_str());
        pugi::xml_attribute ref = anchor.attribute("ref");
        if (!ref) ref = anchor.insert_attribute_after("ref", anchor.attribute("t"));
        char refText[40];
        ref.set_value(refText, writeRangeRef(first, last, refText));
    }
    // Cleared so that a later write does not move the same anchors again.
    moved_.clear();
}

// Sets the flag when a cell gives up a shared string for another one. Once set it stays, and the
// comparison is skipped. The index is compared as text, so another spelling of the same number
// counts as replaced, which errs towards looking for unused strings.
void WorksheetEditor::noteReplacedValue(pugi::xml_node cell, std::uint32_t entry) {
    if (replacedSharedString_ || std::string_view(cell.attribute("t").value()) != "s") return;
    pugi::xml_node value = childNamed(cell, "v");
    char digits[12];
    const auto length = static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, entry).ptr - digits);
    std::string_view written(digits, length);
    replacedSharedString_ = value && value.child_value() != written;
}

// Sets the flag of each entry the sheet refers to, both in the document and in the added rows, and
// clears none, so several sheets can mark one vector. It must have a flag for each entry of the
// table.
Status WorksheetEditor::markSharedStrings(std::vector<bool>& used) const {
    Status marked = forEachSharedStringRef(sheetData_.parent(), static_cast<std::uint32_t>(used.size()),
                                           [&used](pugi::xml_node, std::uint32_t index) { used[index] = true; });
    RETURN_IF_ERROR(marked);
    // These rows are not in the document yet, so the walk above cannot see them.
    for (auto it = rows_.upper_bound(lastStoredRow_); it != rows_.end(); ++it)
        for (const AddedCell& cell : it->second.added) used[cell.entry] = true;
    return {};
}

// `newIndex` is looked up by old index and has to cover each entry in use. The document and the
// added rows must both be renumbered before write, or they would point to different strings.
Status WorksheetEditor::renumberSharedStrings(const std::vector<std::uint32_t>& newIndex) {
    RETURN_IF_ERROR(renumberSharedStringRefs(sheetData_.parent(), newIndex));
    for (auto it = rows_.upper_bound(lastStoredRow_); it != rows_.end(); ++it)
        for (AddedCell& cell : it->second.added) cell.entry = newIndex[cell.entry];
    return {};
}

}  // namespace tabulon
