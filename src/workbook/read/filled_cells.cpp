/*
 * Finds the cells of a worksheet that hold something and grows a table out of them.
 * FilledCells::read collects coordinates through FilledCellsBuilder, sorts them and indexes them
 * both by row and by column, then keeps the merged ranges that start in a filled cell. The queries
 * rest on lineHolds, a binary search that needs each list in ascending order. tableFrom uses the
 * row index to grow downwards and the column index to grow sideways.
 */
#include "workbook/read/filled_cells.hpp"

#include <algorithm>

#include "workbook/a1_range.hpp"
#include "workbook/read/merged_ranges.hpp"
#include "workbook/read/sheet_reader.hpp"
#include "workbook/sheet_lookup.hpp"

namespace tabulon {

namespace {

// Takes the coordinates of the cells that count, as StoredCellsBuilder counts them, and no text.
class FilledCellsBuilder {
public:
    // Keeps a pointer, so the strings must outlive the builder.
    explicit FilledCellsBuilder(const SharedStrings& strings) : strings_(&strings) {}
    void reserveFor(std::size_t) {}
    void beginRow(std::size_t row) { row_ = static_cast<int>(row); }
    void addStoredCell(std::size_t column, const StoredValue& stored) {
        const bool text = stored.kind == StoredKind::SharedString || stored.kind == StoredKind::InlineString ||
                          stored.kind == StoredKind::FormulaString || stored.kind == StoredKind::Other;
        std::string_view value = stored.value;
        // A shared string's value is an index, which is not empty even when the string it names
        // is, so the text itself has to be looked up. Numbers, booleans and dates skip this, as
        // their stored value alone decides.
        if (text && stored.hasValue) value = displayText(stored.kind, stored.value, 0, *strings_, general_, scratch_);
        // A formula counts even when it has no stored result.
        if (stored.hasFormula || (stored.hasValue && !value.empty())) cells.push_back({static_cast<int>(column), row_});
    }
    void endRow() {}

    std::vector<CellCoordinates> cells;

private:
    const SharedStrings* strings_;
    CellFormats general_;
    std::string scratch_;
    int row_ = 0;
};

// Corners are inclusive, so B2:C3 meets C3:D4 but not D2:E3, which merely lies beside it.
bool meets(const CellArea& a, const CellArea& b) {
    return a.first.column <= b.last.column && b.first.column <= a.last.column && a.first.row <= b.last.row &&
           b.first.row <= a.last.row;
}

}  // namespace

Result<FilledCells> FilledCells::read(WorkbookSession& session, std::string_view sheetName) {
    Result<const SheetInfo*> sheet = lookupWorksheet(session, sheetName);
    RETURN_IF_ERROR(sheet);
    Result<const SharedStrings*> strings = session.sharedStrings();
    RETURN_IF_ERROR(strings);
    Result<std::string_view> xml = session.package().part((*sheet)->part);
    RETURN_IF_ERROR(xml);
    SheetReadOptions options;
    options.scanPlainRows = true;
    std::vector<std::string> merges;
    SheetReader<FilledCellsBuilder> reader(*xml, **strings, session.cellFormats(), options,
                                           FilledCellsBuilder(**strings), &merges);
    RETURN_IF_ERROR(reader.read());
    std::vector<CellCoordinates>& cells = reader.builder().cells;
    auto before = [](CellCoordinates a, CellCoordinates b) {
        return a.row != b.row ? a.row < b.row : a.column < b.column;
    };
    if (!std::is_sorted(cells.begin(), cells.end(), before)) std::sort(cells.begin(), cells.end(), before);
    // std::unique drops neighbouring duplicates only, so it must follow the sort.
    cells.erase(std::unique(cells.begin(), cells.end()), cells.end());
    FilledCells filled;
    // Walking the cells row by row leaves the columns of each row and the rows of each column
    // ascending, as lineHolds requires.
    for (const CellCoordinates& cell : cells) {
        filled.byRow_[cell.row].push_back(cell.column);
        filled.byColumn_[cell.column].push_back(cell.row);
    }
    // Comes after the maps are filled, because holds reads byRow_. A reference that does not parse
    // is dropped.
    for (const std::string& ref : combineMergedRanges(merges))
        if (std::optional<A1Range> range = parseA1Cells(ref); range && filled.holds(range->first))
            filled.merges_.push_back({range->first, range->last});
    return filled;
}

bool FilledCells::lineHolds(const std::map<int, std::vector<int>>& lines, int line, int from, int to) {
    auto found = lines.find(line);
    if (found == lines.end()) return false;
    // The first entry not before from decides: with entries 2, 5 and 9, the span 3 to 4 finds 5
    // and fails, while 3 to 6 succeeds.
    auto at = std::lower_bound(found->second.begin(), found->second.end(), from);
    return at != found->second.end() && *at <= to;
}

bool FilledCells::holds(CellCoordinates at) const { return lineHolds(byRow_, at.row, at.column, at.column); }

std::optional<CellArea> FilledCells::tableFrom(CellArea area) const {
    const int left = area.first.column, right = area.last.column ? area.last.column : maxColumnNumber;
    const int lastRow = area.last.row ? area.last.row : maxRowNumber;
    std::optional<int> top;
    // The map is ordered and lists filled rows only, so empty rows cost nothing here.
    for (auto row = byRow_.lower_bound(area.first.row); row != byRow_.end() && row->first <= lastRow; ++row)
        if (lineHolds(byRow_, row->first, left, right)) {
            top = row->first;
            break;
        }
    if (!top) return std::nullopt;
    // Starts one row high but as wide as the area, even where its outer columns are empty.
    CellArea table{{left, *top}, {right, *top}};
    // Each step that grows the table adds a row or a column, so this ends within as many steps.
    for (bool grew = true; grew;) {
        // One kind of growth can allow another, hence the repeated passes. With B2:C3 as the table
        // and D2 and D4 filled, the first pass adds column D, and only then does row 4 hold a
        // value within the columns.
        grew = false;
        while (table.last.row < maxRowNumber &&
               lineHolds(byRow_, table.last.row + 1, table.first.column, table.last.column)) {
            ++table.last.row;
            grew = true;
        }
        while (table.first.column > 1 &&
               lineHolds(byColumn_, table.first.column - 1, table.first.row, table.last.row)) {
            --table.first.column;
            grew = true;
        }
        while (table.last.column < maxColumnNumber &&
               lineHolds(byColumn_, table.last.column + 1, table.first.row, table.last.row)) {
            ++table.last.column;
            grew = true;
        }
        // A merge widens the table left, right and down, but the top row stays where it was found,
        // even if the merge begins above it. B2:C3 joined with C3:E5 gives B2:E5.
        for (const CellArea& merge : merges_) {
            if (!meets(table, merge)) continue;
            const CellArea joined{
                {std::min(table.first.column, merge.first.column), table.first.row},
                {std::max(table.last.column, merge.last.column), std::max(table.last.row, merge.last.row)}};
            // Set only on a real change; a merge already inside the table would otherwise keep the
            // loop running forever.
            grew = grew || joined.first.column != table.first.column || joined.last.column != table.last.column ||
                   joined.last.row != table.last.row;
            table = joined;
        }
    }
    return table;
}

}  // namespace tabulon
