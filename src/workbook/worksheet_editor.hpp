#pragma once
// A worksheet document indexed for cell writes: rows by number and, in each row, cells by
// column, so that finding or inserting a cell costs O(log n) in the sheet's size.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "result.hpp"
#include "workbook/cell_ref.hpp"

namespace tabulon {

class WorksheetEditor {
public:
    // Indexes the document's rows, cells, column styles and merged ranges. Rows and cells without
    // a reference follow the one before them, as readers take them.
    static Result<std::unique_ptr<WorksheetEditor>> index(pugi::xml_document& sheet);

    // The first cell of the first merged range that holds the cell, else the cell itself.
    CellCoordinates mergedAnchor(CellCoordinates at) const;

    // Makes the cell a shared-string cell referring to the entry. Its formula goes, with the
    // formula of every cell that shares it when it is the anchor; the cells that lost a formula
    // are appended to formulasRemoved. A cell without a style takes its row's, else its column's.
    void setSharedString(CellCoordinates at, std::uint32_t entry, std::vector<CellCoordinates>& formulasRemoved);

    std::uint32_t sheetId = 0;  // the workbook's id of the sheet, for the calculation chain

private:
    struct Row {
        pugi::xml_node node;
        std::vector<std::pair<int, pugi::xml_node>> cells;  // by column
    };
    struct ColumnStyle {
        int first, last;
        std::string style;
    };
    struct Range {
        CellCoordinates first, last;
    };

    explicit WorksheetEditor(pugi::xml_node sheetData);
    void indexRows();
    void indexColumns(pugi::xml_node worksheet);
    void indexMerges(pugi::xml_node worksheet);

    Row& row(int number);
    pugi::xml_node cell(Row& row, CellCoordinates at);
    std::optional<std::string> inheritedStyle(const Row& row, int column) const;
    void removeFormula(pugi::xml_node cell, CellCoordinates at, std::vector<CellCoordinates>& removed);
    void removeSharedFormula(std::string_view sharedIndex, std::string_view range, std::vector<CellCoordinates>& removed);
    std::string name(std::string_view local) const { return prefix_ + std::string(local); }

    pugi::xml_node sheetData_;
    std::string prefix_;  // the namespace prefix with its colon, or ""
    std::string rowName_, cellName_, valueName_;
    std::map<int, Row> rows_;
    std::vector<ColumnStyle> columnStyles_;
    std::vector<Range> merges_;
};

}  // namespace tabulon
