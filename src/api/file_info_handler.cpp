#include "api/file_info_handler.hpp"

#include <time.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "analysis/header_analysis.hpp"
#include "api/header_analysis_json.hpp"
#include "api/path_admission.hpp"
#include "api/requests.hpp"
#include "api/shared_workbook.hpp"
#include "files/clean_path.hpp"
#include "formula/cell_ref.hpp"
#include "http/url_decoding.hpp"
#include "json/value.hpp"
#include "json/writer.hpp"
#include "workbook/read/merged_ranges.hpp"
#include "workbook/read/read_rows.hpp"
#include "workbook/read/sheet_merges.hpp"
#include "workbook/session.hpp"
#include "workbook/sheet_lookup.hpp"

namespace tabulon {

namespace {

constexpr std::size_t listedMergedRanges = 10;

// The last element of a path as sent: trailing slashes dropped, "." for the empty path.
std::string_view lastPathElement(std::string_view path) {
    if (path.empty()) return ".";
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    if (path == "/") return path;
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// A moment in the server's local zone, with the offset in force at that moment.
json::DateTime localDateTime(std::int64_t seconds, std::int32_t nanoseconds) {
    const time_t moment = static_cast<time_t>(seconds);
    struct tm local {};
    // Only a year beyond the range of int fails here; such a year cannot be encoded either, and
    // the reply then fails to encode as it does for year 10000.
    if (::localtime_r(&moment, &local) == nullptr) return json::DateTime{.year = std::numeric_limits<int>::max()};
    return json::DateTime{
        .year = local.tm_year + 1900,
        .month = local.tm_mon + 1,
        .day = local.tm_mday,
        .hour = local.tm_hour,
        .minute = local.tm_min,
        .second = local.tm_sec,
        .nanosecond = nanoseconds,
        .offsetSeconds = static_cast<int>(local.tm_gmtoff),
    };
}

// What one sheet adds to the file's figures besides its own overview.
struct SheetSummary {
    json::Value overview;
    std::size_t mergedCount = 0;
    bool headerDetected = false;
};

// Combined ranges always name cells, so both corners read; a reference that still did not would
// have no entry to show.
std::optional<json::Value> mergedRangeEntry(std::string_view ref) {
    const std::string_view startText = rangeStartCell(ref);
    const std::string_view endText = rangeEndCell(ref);
    Result<CellCoordinates> start = parseCellRef(startText);
    Result<CellCoordinates> end = parseCellRef(endText);
    if (!start || !end) return std::nullopt;
    std::string range;
    range.append(startText).append(":").append(endText);
    return json::Object{
        {"range", std::move(range)},
        {"start_row", start->row},
        {"end_row", end->row},
        {"start_col", start->column},
        {"end_col", end->column},
        {"span_rows", end->row - start->row + 1},
        {"span_cols", end->column - start->column + 1},
    };
}

json::Value mergedCellsValue(const std::vector<std::string>& ranges) {
    json::Array entries;
    for (std::size_t i = 0; i < ranges.size() && entries.size() < listedMergedRanges; ++i)
        if (auto entry = mergedRangeEntry(ranges[i])) entries.push_back(std::move(*entry));
    return json::Object{{"count", ranges.size()}, {"ranges", std::move(entries)}};
}

// The analysis looks at the first rows only, so only those are laid out.
std::vector<std::vector<std::string>> leadingRows(const SheetOutline& outline) {
    const SheetRows& rows = outline.leadingRows();
    std::vector<std::vector<std::string>> leading(std::min(outline.rowCount(), analysis::headerRowsExamined));
    for (std::size_t r = 0; r < leading.size() && r < rows.rowCount(); ++r)
        for (std::size_t c = 0; c < rows.cellCount(r); ++c) leading[r].emplace_back(rows.cell(r, c));
    return leading;
}

// Rows and merged ranges from one pass where the rows can be read; otherwise the sheet has no
// rows, and its merged ranges are listed on their own, or none when that fails too (a damaged
// part). Either way the reply still succeeds.
SheetOutlineContents readContents(WorkbookSession& session, const std::string& name) {
    Result<SheetOutlineContents> contents = readSheetOutline(session, name, analysis::headerRowsExamined);
    if (contents) return std::move(contents).value();
    Result<std::vector<std::string>> merged = readMergedRanges(session, name);
    return SheetOutlineContents{SheetOutline(), merged ? std::move(merged).value() : std::vector<std::string>()};
}

// `worksheet` is the sheet a name leads to (null for a chart sheet, a name that breaks the rules).
SheetSummary summarizeSheet(WorkbookSession& session, const SheetInfo* worksheet) {
    const SheetOutlineContents contents = worksheet ? readContents(session, worksheet->name) : SheetOutlineContents();
    const SheetOutline& outline = contents.outline;
    const std::vector<std::string>& merged = contents.mergedRanges;

    const analysis::HeaderAnalysis header =
        analysis::analyzeSheetStructure(leadingRows(outline), mergedRangeStartRows(merged));
    const std::size_t rowCount = outline.rowCount();
    json::Object overview{
        {"row_count", rowCount},
        {"col_count", outline.columnCount()},
        {"has_data", rowCount > 0},
        {"merged_cells", mergedCellsValue(merged)},
        {"multi_level_header", headerAnalysisToJson(header)},
    };
    // Encoded once, as a part listed under many names is copied into the reply for each; what
    // fails to encode fails the reply as before.
    Result<std::string> encoded = json::encode(overview);
    json::Value value =
        encoded ? json::Value(json::RawJson{std::move(encoded).value()}) : json::Value(std::move(overview));
    return {std::move(value), merged.size(), header.detected};
}

// A sheet's summary is that of the worksheet its name leads to: the first sheet of that name
// without regard to case, which may be another sheet listed under the name. Entries that lead to
// one part share its summary, made once per request and kept with the workbook; charged at a
// rough size, as it holds ten merged ranges at most.
class SheetSummaries {
public:
    explicit SheetSummaries(WorkbookLease& lease) : lease_(lease) {}

    std::shared_ptr<const SheetSummary> of(const SheetInfo& sheet) {
        WorkbookSession& session = lease_.session();
        Result<const SheetInfo*> worksheet = lookupWorksheet(session, sheet.name);
        const std::string part = worksheet ? session.package().partName((*worksheet)->part) : "";
        auto [made, fresh] = made_.try_emplace(part);
        if (!fresh) return made->second;
        Result<std::shared_ptr<const SheetSummary>> summary = lease_.getOrMake<SheetSummary>(
            part, worksheet ? (*worksheet)->part : "",
            [&]() -> Result<SheetSummary> { return summarizeSheet(session, worksheet ? *worksheet : nullptr); },
            [](const SheetSummary& made) { return 512 + 160 * std::min(made.mergedCount, listedMergedRanges); });
        return made->second = std::move(summary).value();  // a summary is always made
    }

private:
    WorkbookLease& lease_;
    std::unordered_map<std::string, std::shared_ptr<const SheetSummary>> made_;
};

json::Object workbookData(WorkbookLease& lease, const std::string& path, const PathStatus& status) {
    const WorkbookSession& session = lease.session();
    json::Object sheets;
    std::int64_t totalMerged = 0;
    std::int64_t sheetsWithHeaders = 0;
    bool complex = false;
    SheetSummaries summaries(lease);
    for (const SheetInfo& sheet : session.sheets()) {
        std::shared_ptr<const SheetSummary> summary = summaries.of(sheet);
        totalMerged += static_cast<std::int64_t>(summary->mergedCount);
        sheetsWithHeaders += summary->headerDetected ? 1 : 0;
        complex = complex || summary->headerDetected || summary->mergedCount > 0;
        // A name listed twice keeps the later sheet's overview; the totals count both.
        sheets.insert_or_assign(sheet.name, summary->overview);
    }
    return json::Object{
        {"file_name", lastPathElement(path)},
        {"file_size", status.size},
        {"modified_time", localDateTime(status.modifiedSeconds, status.modifiedNanoseconds)},
        {"sheet_count", session.sheets().size()},
        {"sheets", std::move(sheets)},
        {"file_structure_summary",
         json::Object{
             {"complex_structure_detected", complex},
             {"sheets_with_multi_headers", sheetsWithHeaders},
             {"total_merged_cells", totalMerged},
         }},
    };
}

}  // namespace

RouteReply getFileInfo(const http::Context& ctx) {
    const std::string path = http::firstQueryValue(ctx.rawQuery(), "file_path").value_or("");
    ctx.noteFilePath(path);
    if (path.empty()) return Failure{400, "file_path parameter is required"};
    if (Status checked = checkFilePath(path); !checked) return invalidRequest(checked.error());
    if (std::optional<Failure> refused = refusalOfOutsidePath(path)) return std::move(*refused);
    OrFailure<SharedWorkbook> opened = openSharedWorkbook(path);
    if (Failure* failed = std::get_if<Failure>(&opened)) return std::move(*failed);
    auto& [lease, status] = std::get<SharedWorkbook>(opened);
    // The status query failed although the open worked (the file appeared in between, say): with
    // no size or time to report, the status failure is the answer.
    if (status.kind == PathStatus::Kind::Failed)
        return Failure{500, "Failed to open Excel file: " + fileError("stat", path, status.errorNumber).text};
    return Success{workbookData(lease, path, status),
                   "Enhanced file info retrieved successfully with structure analysis"};
}

}  // namespace tabulon
