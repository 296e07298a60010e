#pragma once
// The tables of one worksheet, as far as writing cells needs them: where their header rows lie
// and what their columns are named. A written header cell renames its column, because the
// application refuses a table whose column names differ from its header cells.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "formula/cell_ref.hpp"
#include "result.hpp"

namespace tabulon {

class WorkbookSession;

class TableHeaders {
public:
    // The tables the sheet lists in its tableParts, read once; null when it lists none. A table
    // part the package lacks is passed over; one that is not XML fails the sheet's edit.
    static Result<std::unique_ptr<TableHeaders>> read(WorkbookSession& session, std::string_view sheetPart,
                                                      const pugi::xml_document& sheet);

    // Notes the text stored in a cell; only header cells of a table matter. O(tables).
    void noteWritten(CellCoordinates at, std::string_view stored);

    struct HeaderCell {
        CellCoordinates at;
        std::string text;
    };
    // Renames every column whose header cell was written in its table part, and gives the header
    // cells that must take another text than the one written so that names stay unique.
    Result<std::vector<HeaderCell>> settle(WorkbookSession& session);

private:
    struct Table {
        std::string part;
        CellCoordinates first;  // of the header row
        std::vector<std::string> names;
        std::vector<std::optional<std::string>> written;  // by position, the text noted
    };
    std::vector<Table> tables_;
};

// The names the columns end with when `written` (by position, nullopt for a column not written)
// replaces some: a column keeps its name unless written with another text; the others, left to
// right, take their text unless it is empty ("Column" and the lowest number from the column's
// position on that is free) or equal without regard to case to a name already taken (the text
// and the lowest number from 2 that makes it unique).
std::vector<std::string> uniqueColumnNames(const std::vector<std::string>& names,
                                           const std::vector<std::optional<std::string>>& written);

}  // namespace tabulon
