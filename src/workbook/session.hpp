#pragma once
// One workbook held in memory for one request: opened from a path, dropped when the route is done.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <pugixml.hpp>

#include "files/file_identity.hpp"
#include "formula/cell_ref.hpp"
#include "package/package.hpp"
#include "result.hpp"
#include "workbook/cell_formats.hpp"
#include "workbook/shared_strings.hpp"
#include "workbook/workbook_part.hpp"

namespace tabulon {

struct WorkbookEdits;
class WorksheetEditor;
class SharedStringTable;
class CalcChain;
struct ChartSpec;
struct CellValue;
struct SavedSharedStrings;

enum class SheetKind { Worksheet, Chartsheet, Dialogsheet, Macrosheet };

struct SheetInfo {
    std::string name;
    std::string part;  // resolved part name in the package
    SheetKind kind = SheetKind::Worksheet;
};

class WorkbookSession {
public:
    // Reads the whole file under the cleaned path, then the package, workbook, styles, theme and
    // calculation chain. `path` is kept as sent. `identity`, when given, receives the identity of
    // the file as it was read.
    static Result<WorkbookSession> open(const std::string& path, FileIdentity* identity = nullptr);

    WorkbookSession(WorkbookSession&&) noexcept = default;
    WorkbookSession& operator=(WorkbookSession&&) noexcept = default;

    const std::string& path() const { return path_; }
    // Every sheet in tab order, worksheets or not.
    const std::vector<SheetInfo>& sheets() const { return sheets_; }
    bool date1904() const { return date1904_; }
    // The workbook's defined names, as its workbook part held them when it was opened.
    const std::vector<WorkbookPart::DefinedName>& definedNames() const { return definedNames_; }

    package::Package& package() { return package_; }
    // The shared-string table, read on first use; empty when the workbook has none.
    Result<const SharedStrings*> sharedStrings();
    // The table when it has been read already, else null.
    const SharedStrings* heldSharedStrings() const { return sharedStrings_ ? &*sharedStrings_ : nullptr; }
    // Its part's name; empty when the workbook has none.
    const std::string& sharedStringsPart() const { return sharedStringsPart_; }
    CellFormats& cellFormats() { return cellFormats_; }
    // The memory held by the package and the shared strings, for a cache's accounts.
    std::size_t memoryBytes() const;

    // --- Changing the workbook (defined in workbook/write)

    // A workbook that exists only in memory: one empty, selected worksheet "Sheet1".
    static WorkbookSession createNew();

    const std::string& workbookPart() const { return workbookPart_; }

    // The part as an XML document, parsed on first use and kept until the session ends; saving
    // writes it back. The package's own bytes of the part are stale from then on.
    Result<pugi::xml_document*> editPart(std::string_view name);
    // A new part with its content-type override; the document holds only the XML declaration.
    pugi::xml_document& createPart(std::string_view name, std::string_view contentType);
    // The relationships of a part ("" for the package), edited ones included.
    Result<std::vector<package::Relationship>> relationshipsOf(std::string_view sourcePart);
    // Adds a relationship with the target as written; gives its new id.
    Result<std::string> addRelationship(std::string_view sourcePart, std::string_view type, std::string_view target);
    // Whether the part is held as an edited document.
    bool isEdited(std::string_view name) const;

    // Writes the whole workbook to the path: length and extension checks, the workbook part's
    // content type for the extension, then an atomic replacement of the file.
    Status saveAs(const std::string& path);

    // Position among all sheets (chart sheets included) of the first name equal without regard
    // to case; none for a name that breaks the sheet-name rules.
    std::optional<std::size_t> findSheetIndex(std::string_view name) const;
    // Appends an empty worksheet unless a sheet of that name exists; gives its position.
    Result<std::size_t> addWorksheet(std::string_view name);
    // Stores the text in the cell through the shared-string table.
    Status setCellText(std::string_view sheetName, std::string_view cellRef, std::string_view text);
    // The editor of a worksheet for many cell writes; checked like setCellText's sheet.
    Result<WorksheetEditor*> editWorksheet(std::string_view sheetName);
    // setCellText once the sheet is found and the reference read.
    Status writeCellText(WorksheetEditor& sheet, CellCoordinates at, std::string_view text);

    // A typed value into a cell (defined in workbook/write/session_values.cpp), by the rules of
    // writeCellText; a formula marks the workbook for a full calculation when it is opened.
    Status writeCellValue(WorksheetEditor& sheet, CellCoordinates at, const CellValue& value);

    // Adds a chart to a worksheet (defined in workbook/chart): a chart part, hung in the sheet's drawing (made
    // when the sheet has none) at the anchor cell, placed by the sheet's column widths and row heights.
    Status addChart(std::string_view sheetName, std::string_view anchorCell, ChartSpec chartSpec);

private:
    WorkbookSession() = default;
    Status readWorkbook();

    std::string path_;
    std::optional<FileIdentity> readIdentity_;  // of the file the workbook was read from
    package::Package package_;
    std::string workbookPart_;
    std::string sharedStringsPart_;
    std::vector<SheetInfo> sheets_;
    std::unordered_map<std::string, std::size_t> sheetIndex_;  // folded name -> first sheet of that name
    void addSheet(SheetInfo sheet);
    bool date1904_ = false;
    std::vector<WorkbookPart::DefinedName> definedNames_;
    std::optional<SharedStrings> sharedStrings_;
    CellFormats cellFormats_;
    std::shared_ptr<WorkbookEdits> edits_;  // made on the first change
    WorkbookEdits& edits();
    Result<SharedStringTable*> sharedStringTable();
    Result<CalcChain*> calcChain();  // null when the workbook has none
    Status storeCellText(WorksheetEditor& sheet, CellCoordinates at, std::string_view stored);
    Status removeFromCalcChain(const WorksheetEditor& sheet, const std::vector<CellCoordinates>& cells);
    Result<std::uint32_t> styleWithNumberFormat(std::uint32_t style, int formatId, std::string_view formatCode);
    Status markFullCalculation();
    Status settleTableHeaders();
    Status dropEmptyCalcChain();
    Status dropUnusedSharedStrings();
    Result<std::unique_ptr<SharedStringTable>> readSharedStringTable();
    Status storeSharedStrings();
    // The saved table's index and layout, taken from the edits before they go.
    std::unique_ptr<SavedSharedStrings> savedSharedStrings();
    // Handed on to the next write of the file, with the saved file's identity.
    void keepSharedStrings(const std::string& cleanedPath, std::unique_ptr<SavedSharedStrings> saved);
    std::uint32_t sheetIdOf(const SheetInfo& sheet);
    std::string newDrawing(package::ContentTypes& types, std::string_view name);
};

// The requested name as sent when not empty, else the first sheet of the workbook, else "".
std::string resolveSheetName(const std::string& requested, const WorkbookSession& session);

}  // namespace tabulon
