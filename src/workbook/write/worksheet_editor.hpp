#pragma once
// A worksheet document indexed for cell writes: rows by number and, in each row, cells by
// column, so that finding or inserting a cell costs O(log n) in the sheet's size. Rows below the
// last stored one (all rows of a new sheet) are kept as plain records instead of elements and
// written out with the part, which is what makes a table of a million cells cheap.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "formula/cell_ref.hpp"
#include "result.hpp"
#include "workbook/part_documents.hpp"

namespace tabulon {

class WorksheetEditor : public PartWriter {
public:
    struct Range {
        CellCoordinates first, last;  // top left, bottom right
        std::string ref;              // as stored
        bool holds(CellCoordinates at) const {
            return at.column >= first.column && at.column <= last.column && at.row >= first.row && at.row <= last.row;
        }
    };

    // Indexes the document's rows, cells, column styles and merged ranges. Rows and cells without
    // a reference follow the one before them, as readers take them.
    static Result<std::unique_ptr<WorksheetEditor>> index(pugi::xml_document& sheet);

    // Refuses a table from `first` to `last` that would write two or more cells of one merged
    // range or change part of an array formula, before anything is written. The table's cells then
    // look for their merged range only among those it meets.
    Status checkTableArea(CellCoordinates first, CellCoordinates last);

    // The first cell of the first merged range that holds the cell, else the cell itself.
    CellCoordinates mergedAnchor(CellCoordinates at) const;

    // For writers that check the cells themselves: the sheet's merged ranges and array formula
    // ranges, and the area, holding every cell to be written, whose merged ranges alone
    // mergedAnchor is to look among from then on.
    const std::vector<Range>& mergedRanges() const { return merges_; }
    const std::vector<Range>& arrayFormulaRanges() const { return arrays_; }
    void writeWithin(CellCoordinates first, CellCoordinates last);

    // Makes the cell a shared-string cell referring to the entry. Only its own formula goes, and
    // the cell is appended to formulasRemoved; when it anchored a shared formula, the group's first
    // remaining cell becomes the anchor at the save. A cell without a style takes its row's, else
    // its column's.
    void setSharedString(CellCoordinates at, std::uint32_t entry, std::vector<CellCoordinates>& formulasRemoved);

    // What setSharedString does for a number ("1234.5"), a boolean ("1" or "0"), a formula without
    // a cached value (its text without "="), an error ("#N/A") or no value at all; with `style`,
    // the cell takes it.
    enum class ValueKind { Number, Boolean, Formula, Error, Empty };
    void setValue(CellCoordinates at, ValueKind kind, std::string_view text, const std::string* style,
                  std::vector<CellCoordinates>& formulasRemoved);
    // The style index the cell shows with: its own, else its row's or column's, else 0.
    std::uint32_t styleOf(CellCoordinates at) const;
    // Rows written from now on are elements, as the cells of setValue need; call before any write.
    void keepRowsAsElements() { rowsAsElements_ = true; }

    void write(pugi::xml_document& document, package::StreamingDeflater& out) override;

    // Whether a write replaced a cell's reference to a shared string with another entry: the one
    // it referred to may be unused now.
    bool replacedSharedString() const { return replacedSharedString_; }
    // Marks in `used` (one flag per entry) the entries the sheet's cells refer to, added rows
    // included; fails as forEachSharedStringRef does.
    Status markSharedStrings(std::vector<bool>& used) const;
    // Gives every reference the new index of its entry.
    Status renumberSharedStrings(const std::vector<std::uint32_t>& newIndex);

    std::uint32_t sheetId = 0;  // the workbook's id of the sheet, for the calculation chain

private:
    // A million of them make a large table: the column's style is looked up when it is written.
    struct AddedCell {
        int column;
        std::uint32_t entry;
    };
    struct Row {
        pugi::xml_node node;                                // null for an added row
        std::vector<std::pair<int, pugi::xml_node>> cells;  // by column
        std::vector<AddedCell> added;                       // by column, for an added row
    };
    struct ColumnStyle {
        int first, last;
        std::string style;
    };
    struct MovedAnchor {
        std::string sharedIndex;
        CellCoordinates at;  // of the anchor overwritten
        std::string formula;
        Range range;
    };

    explicit WorksheetEditor(pugi::xml_node sheetData);
    void indexRows();
    void indexColumns(pugi::xml_node worksheet);
    void indexMerges(pugi::xml_node worksheet);

    Row& row(int number);
    pugi::xml_node cell(Row& row, CellCoordinates at);
    void setAddedCell(Row& row, int column, std::uint32_t entry);
    void appendAddedRows(package::StreamingDeflater& deflater) const;
    void noteReplacedValue(pugi::xml_node cell, std::uint32_t entry);
    void coverUsedRange();
    std::optional<std::string> inheritedStyle(const Row& row, int column) const;
    const std::string* columnStyle(int column) const;  // null for none
    void removeFormula(pugi::xml_node cell, CellCoordinates at, std::vector<CellCoordinates>& removed);
    // Drops the cell's value and formula and their metadata, gives it the inherited style when it
    // has none; gives the element new children go before (null: at the end).
    pugi::xml_node clearCell(const Row& row, pugi::xml_node cell, CellCoordinates at,
                             std::vector<CellCoordinates>& removed);
    static std::optional<Range> parseRange(std::string_view ref);
    void indexArrayFormula(pugi::xml_node cell);
    void settleSharedFormulas();
    std::string name(std::string_view local) const { return prefix_ + std::string(local); }

    pugi::xml_node sheetData_;
    std::string prefix_;  // the namespace prefix with its colon, or ""
    std::string rowName_, cellName_, valueName_;
    std::map<int, Row> rows_;
    std::map<int, Row>::iterator lastUsed_ = rows_.end();
    int lastStoredRow_ = 0;  // rows after it are added rows
    bool hasAddedRows_ = false;
    bool replacedSharedString_ = false;
    bool cellsWritten_ = false;  // then the dimension is brought to cover every cell
    bool rowsAsElements_ = false;
    std::vector<ColumnStyle> columnStyles_;
    std::vector<Range> merges_;
    std::vector<Range> arrays_;       // ranges of array formulas
    Range table_;                     // the area checkTableArea let through
    std::vector<Range> tableMerges_;  // the merged ranges it meets
    std::vector<MovedAnchor> moved_;  // shared formulas whose anchor was overwritten
};

}  // namespace tabulon
