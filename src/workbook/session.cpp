/*
 * Loads a workbook package into a session and answers lookups on it. Opening reads the file,
 * follows the package's root relationships to the workbook part, and from that part's
 * relationships collects the sheets, the cell formats and the name of the shared-strings part. The
 * strings themselves are parsed on the first request and then kept. Sheets sit in a list in
 * workbook order, with an index from case-folded name to position beside it, and addSheet keeps
 * the two in step.
 */
#include "workbook/session.hpp"

#include <unordered_map>

#include "files/clean_path.hpp"
#include "files/read_file.hpp"
#include "text/case_fold.hpp"
#include "workbook/sheet_names.hpp"
#include "workbook/workbook_part.hpp"

namespace tabulon {

namespace {

// The last element of a relationship type, which is the same in the transitional and strict forms.
std::string_view relationshipKind(std::string_view type) {
    // A type ending in "/relationships/styles" gives "styles"; a type without a slash is returned
    // whole.
    auto slash = type.rfind('/');
    return slash == std::string_view::npos ? type : type.substr(slash + 1);
}

// The content type decides first, and the relationship type is consulted when it names none of the
// special kinds. Whatever neither of them recognises counts as a worksheet.
SheetKind sheetKind(std::string_view relationshipType, std::string_view contentType) {
    if (contentType.ends_with(".chartsheet+xml")) return SheetKind::Chartsheet;
    if (contentType.ends_with(".dialogsheet+xml")) return SheetKind::Dialogsheet;
    if (contentType.ends_with(".macrosheet+xml")) return SheetKind::Macrosheet;
    std::string_view kind = relationshipKind(relationshipType);
    if (kind == "chartsheet") return SheetKind::Chartsheet;
    if (kind == "dialogsheet") return SheetKind::Dialogsheet;
    if (kind == "xlMacrosheet" || kind == "xlIntlMacrosheet") return SheetKind::Macrosheet;
    return SheetKind::Worksheet;
}

}  // namespace

Result<WorkbookSession> WorkbookSession::open(const std::string& path, FileIdentity* identity) {
    FileIdentity read;
    Result<std::string> bytes = readWholeFile(cleanPath(path), &read);
    // Copied out before the error check, so the caller's identity is filled in even when the read
    // fails.
    if (identity) *identity = read;
    RETURN_IF_ERROR(bytes);
    Result<package::Package> package = package::Package::open(std::move(bytes).value());
    RETURN_IF_ERROR(package);
    WorkbookSession session;
    session.path_ = path;
    session.readIdentity_ = read;
    session.package_ = std::move(package).value();
    RETURN_IF_ERROR(session.readWorkbook());
    return session;
}

Status WorkbookSession::readWorkbook() {
    Result<std::vector<package::Relationship>> rootRelationships = package_.relationships("");
    RETURN_IF_ERROR(rootRelationships);
    // Takes the first internal officeDocument relationship whose target exists in the package; one
    // pointing to an absent part is passed over.
    for (const package::Relationship& r : *rootRelationships)
        if (!r.external && relationshipKind(r.type) == "officeDocument" && package_.hasPart(r.target)) {
            workbookPart_ = r.target;
            break;
        }
    // A package without a workbook part has no sheets.
    if (workbookPart_.empty()) return {};

    Result<std::string_view> workbookXml = package_.part(workbookPart_);
    RETURN_IF_ERROR(workbookXml);
    Result<WorkbookPart> workbook = parseWorkbookPart(*workbookXml);
    RETURN_IF_ERROR(workbook);
    date1904_ = workbook->date1904;
    definedNames_ = std::move(workbook->definedNames);

    Result<std::vector<package::Relationship>> relationships = package_.relationships(workbookPart_);
    RETURN_IF_ERROR(relationships);
    Result<package::ContentTypes*> contentTypes = package_.contentTypes();
    RETURN_IF_ERROR(contentTypes);

    // A sheet takes the first internal relationship of its id.
    std::unordered_map<std::string_view, const package::Relationship*> byId;
    // The map holds views and pointers into `relationships`, which must therefore stay unchanged
    // while the map is in use. try_emplace leaves an earlier entry in place when an id repeats.
    for (const package::Relationship& r : *relationships)
        if (!r.external) byId.try_emplace(r.id, &r);
    // A sheet whose relationship or part is absent is skipped without an error, so positions count
    // the sheets kept, not those the workbook part lists.
    for (const WorkbookPart::Sheet& sheet : workbook->sheets) {
        auto found = byId.find(sheet.relationshipId);
        if (found == byId.end()) continue;
        const package::Relationship& r = *found->second;
        if (package_.hasPart(r.target))
            addSheet({sheet.name, r.target, sheetKind(r.type, (*contentTypes)->contentTypeOf(r.target))});
    }

    // Filled when the loop meets a styles part; without one the formats are built from default
    // styles.
    Styles styles;
    for (const package::Relationship& r : *relationships) {
        if (r.external || !package_.hasPart(r.target)) continue;
        std::string_view kind = relationshipKind(r.type);
        if (kind == "sharedStrings") {
            // Just the name of the first such part is noted here; its XML is left for
            // sharedStrings().
            if (sharedStringsPart_.empty()) sharedStringsPart_ = r.target;
            continue;
        }
        if (kind != "styles" && kind != "theme" && kind != "calcChain") continue;
        Result<std::string_view> xml = package_.part(r.target);
        RETURN_IF_ERROR(xml);
        if (kind == "styles") {
            // A later styles part replaces the result of an earlier one.
            Result<Styles> parsed = Styles::parse(*xml);
            RETURN_IF_ERROR(parsed);
            styles = std::move(parsed).value();
        } else if (Status wellFormed = checkWellFormed(*xml); !wellFormed) {
            // Theme and calculation chain are checked but their content is not kept; a malformed
            // one makes the whole open fail.
            return wellFormed;
        }
    }
    cellFormats_ = CellFormats(std::move(styles), date1904_);
    return {};
}

void WorkbookSession::addSheet(SheetInfo sheet) {
    // The position is taken before the push, so it is the index the new sheet is about to get. For
    // names that fold alike, the first sheet keeps the index entry, while the later one is still
    // listed.
    sheetIndex_.try_emplace(foldCase(sheet.name), sheets_.size());
    sheets_.push_back(std::move(sheet));
}

std::optional<std::size_t> WorkbookSession::findSheetIndex(std::string_view name) const {
    if (!checkSheetName(name)) return std::nullopt;
    auto found = sheetIndex_.find(foldCase(name));
    if (found == sheetIndex_.end()) return std::nullopt;
    return found->second;
}

// The pointer leads into this session's own member, so it must not be used after the session is
// moved or destroyed. A failed read or parse leaves the member unset, and the next call tries
// again.
Result<const SharedStrings*> WorkbookSession::sharedStrings() {
    if (!sharedStrings_) {
        if (sharedStringsPart_.empty()) {
            sharedStrings_.emplace();
        } else {
            Result<std::string_view> xml = package_.part(sharedStringsPart_);
            RETURN_IF_ERROR(xml);
            Result<SharedStrings> parsed = SharedStrings::parse(*xml);
            RETURN_IF_ERROR(parsed);
            sharedStrings_ = std::move(parsed).value();
        }
    }
    return &*sharedStrings_;
}

std::size_t WorkbookSession::memoryBytes() const {
    return package_.heldBytes() + (sharedStrings_ ? sharedStrings_->memoryBytes() : 0);
}

// The requested name is not checked against the workbook here. The fallback is the first sheet of
// whatever kind, so it can be a chart sheet.
std::string resolveSheetName(const std::string& requested, const WorkbookSession& session) {
    if (!requested.empty()) return requested;
    if (!session.sheets().empty()) return session.sheets().front().name;
    return "";
}

}  // namespace tabulon
