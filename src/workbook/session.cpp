#include "workbook/session.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "workbook/clean_path.hpp"
#include "workbook/package/memory_pages.hpp"
#include "workbook/served_folder.hpp"
#include "workbook/workbook_part.hpp"

namespace tabulon {

namespace {

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The last element of a relationship type, which is the same in the transitional and strict forms.
std::string_view relationshipKind(std::string_view type) {
    auto slash = type.rfind('/');
    return slash == std::string_view::npos ? type : type.substr(slash + 1);
}

Result<std::string> readWholeFile(const std::string& cleaned) {
    // Non-blocking so that a named pipe cannot hold the request at the open.
    constexpr int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
    const ServedFolder* folder = servedFolder();
    int fd = folder ? folder->openBeneath(cleaned, flags) : ::open(cleaned.c_str(), flags);
    if (fd < 0 && errno == EXDEV && folder) return makeError(outsideServedFolder(cleaned));
    if (fd < 0) return fileError("open", cleaned, errno);
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        int error = errno;
        ::close(fd);
        return fileError("read", cleaned, error);
    }
    // A device or pipe may never end (/dev/zero); a directory fails below with its own reason.
    if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
        ::close(fd);
        return makeError("read " + cleaned + ": not a regular file");
    }
    // Straight into a buffer of the size the file has; then on in small steps, for a file that
    // grew since (or a directory, whose read fails).
    std::size_t size = info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 0;
    std::string bytes;
    package::reserveInHugePages(bytes, size);
    bytes.resize(size);
    std::size_t got = 0;
    char buffer[1 << 16];
    for (;;) {
        bool direct = got < bytes.size();
        ssize_t n = direct ? ::read(fd, bytes.data() + got, bytes.size() - got) : ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int error = errno;
            ::close(fd);
            return fileError("read", cleaned, error);
        }
        if (n == 0) break;
        if (!direct) bytes.append(buffer, static_cast<std::size_t>(n));
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    bytes.resize(got);
    return bytes;
}

SheetKind sheetKind(std::string_view relationshipType, std::string_view contentType) {
    if (endsWith(contentType, ".chartsheet+xml")) return SheetKind::Chartsheet;
    if (endsWith(contentType, ".dialogsheet+xml")) return SheetKind::Dialogsheet;
    if (endsWith(contentType, ".macrosheet+xml")) return SheetKind::Macrosheet;
    std::string_view kind = relationshipKind(relationshipType);
    if (kind == "chartsheet") return SheetKind::Chartsheet;
    if (kind == "dialogsheet") return SheetKind::Dialogsheet;
    if (kind == "xlMacrosheet" || kind == "xlIntlMacrosheet") return SheetKind::Macrosheet;
    return SheetKind::Worksheet;
}

}  // namespace

Result<WorkbookSession> WorkbookSession::open(const std::string& path) {
    Result<std::string> bytes = readWholeFile(cleanPath(path));
    if (!bytes) return std::move(bytes).takeError();
    Result<package::Package> package = package::Package::open(std::move(bytes).value());
    if (!package) return std::move(package).takeError();
    WorkbookSession session;
    session.path_ = path;
    session.package_ = std::move(package).value();
    if (Status read = session.readWorkbook(); !read) return makeError(read.error());
    return session;
}

Status WorkbookSession::readWorkbook() {
    Result<std::vector<package::Relationship>> rootRelationships = package_.relationships("");
    if (!rootRelationships) return makeError(rootRelationships.error());
    for (const package::Relationship& r : *rootRelationships)
        if (!r.external && relationshipKind(r.type) == "officeDocument" && package_.hasPart(r.target)) {
            workbookPart_ = r.target;
            break;
        }
    // A package without a workbook part has no sheets.
    if (workbookPart_.empty()) return {};

    Result<std::string_view> workbookXml = package_.part(workbookPart_);
    if (!workbookXml) return makeError(workbookXml.error());
    Result<WorkbookPart> workbook = parseWorkbookPart(*workbookXml);
    if (!workbook) return makeError(workbook.error());
    date1904_ = workbook->date1904;

    Result<std::vector<package::Relationship>> relationships = package_.relationships(workbookPart_);
    if (!relationships) return makeError(relationships.error());
    Result<package::ContentTypes*> contentTypes = package_.contentTypes();
    if (!contentTypes) return makeError(contentTypes.error());

    for (const WorkbookPart::Sheet& sheet : workbook->sheets) {
        for (const package::Relationship& r : *relationships) {
            if (r.id != sheet.relationshipId || r.external) continue;
            if (package_.hasPart(r.target))
                sheets_.push_back({sheet.name, r.target, sheetKind(r.type, (*contentTypes)->contentTypeOf(r.target))});
            break;
        }
    }

    Styles styles;
    for (const package::Relationship& r : *relationships) {
        if (r.external || !package_.hasPart(r.target)) continue;
        std::string_view kind = relationshipKind(r.type);
        if (kind == "sharedStrings") {
            if (sharedStringsPart_.empty()) sharedStringsPart_ = r.target;
            continue;
        }
        if (kind != "styles" && kind != "theme" && kind != "calcChain") continue;
        Result<std::string_view> xml = package_.part(r.target);
        if (!xml) return makeError(xml.error());
        if (kind == "styles") {
            Result<Styles> parsed = Styles::parse(*xml);
            if (!parsed) return makeError(parsed.error());
            styles = std::move(parsed).value();
        } else if (Status wellFormed = checkWellFormed(*xml); !wellFormed) {
            return wellFormed;
        }
    }
    cellFormats_ = CellFormats(std::move(styles), date1904_);
    return {};
}

Result<const SharedStrings*> WorkbookSession::sharedStrings() {
    if (!sharedStrings_) {
        if (sharedStringsPart_.empty()) {
            sharedStrings_.emplace();
        } else {
            Result<std::string_view> xml = package_.part(sharedStringsPart_);
            if (!xml) return makeError(xml.error());
            Result<SharedStrings> parsed = SharedStrings::parse(*xml);
            if (!parsed) return makeError(parsed.error());
            sharedStrings_ = std::move(parsed).value();
        }
    }
    return &*sharedStrings_;
}

Status WorkbookSession::close() {
    // Everything the session holds is memory; dropping it cannot fail.
    package_ = package::Package();
    sharedStrings_.reset();
    cellFormats_ = CellFormats();
    sheets_.clear();
    edits_.reset();
    return {};
}

std::string resolveSheetName(const std::string& requested, const WorkbookSession& session) {
    if (!requested.empty()) return requested;
    if (!session.sheets().empty()) return session.sheets().front().name;
    return "";
}

}  // namespace tabulon
