#pragma once
// One workbook held in memory for one request: opened from a path, closed after the reply.
#include <optional>
#include <string>
#include <vector>

#include "result.hpp"
#include "workbook/cell_formats.hpp"
#include "workbook/package/package.hpp"
#include "workbook/shared_strings.hpp"

namespace tabulon {

enum class SheetKind { Worksheet, Chartsheet, Dialogsheet, Macrosheet };

struct SheetInfo {
    std::string name;
    std::string part;  // resolved part name in the package
    SheetKind kind = SheetKind::Worksheet;
};

class WorkbookSession {
public:
    // Reads the whole file under the cleaned path, then the package, workbook, styles, theme and
    // calculation chain. `path` is kept as sent.
    static Result<WorkbookSession> open(const std::string& path);

    WorkbookSession(WorkbookSession&&) noexcept = default;
    WorkbookSession& operator=(WorkbookSession&&) noexcept = default;

    const std::string& path() const { return path_; }
    // Every sheet in tab order, worksheets or not.
    const std::vector<SheetInfo>& sheets() const { return sheets_; }
    bool date1904() const { return date1904_; }

    package::Package& package() { return package_; }
    // The shared-string table, read on first use; empty when the workbook has none.
    Result<const SharedStrings*> sharedStrings();
    CellFormats& cellFormats() { return cellFormats_; }

    // Releases what the session holds. The workbook file is not touched.
    Status close();

private:
    WorkbookSession() = default;
    Status readWorkbook();

    std::string path_;
    package::Package package_;
    std::string workbookPart_;
    std::string sharedStringsPart_;
    std::vector<SheetInfo> sheets_;
    bool date1904_ = false;
    std::optional<SharedStrings> sharedStrings_;
    CellFormats cellFormats_;
};

// The requested name as sent when not empty, else the first sheet of the workbook, else "".
std::string resolveSheetName(const std::string& requested, const WorkbookSession& session);

}  // namespace tabulon
