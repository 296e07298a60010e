#include "workbook/path_status.hpp"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

namespace tabulon {

PathStatus statWorkbookPath(const std::string& path) {
    struct stat info {};
    PathStatus status;
    if (::stat(path.c_str(), &info) != 0) {
        status.kind = errno == ENOENT ? PathStatus::Kind::Missing : PathStatus::Kind::Failed;
        return status;
    }
    status.kind = PathStatus::Kind::Present;
    status.size = static_cast<std::int64_t>(info.st_size);
    status.modifiedSeconds = static_cast<std::int64_t>(info.st_mtim.tv_sec);
    status.modifiedNanoseconds = static_cast<std::int32_t>(info.st_mtim.tv_nsec);
    return status;
}

std::string cleanPath(std::string_view path) {
    if (path.empty()) return ".";
    bool rooted = path.front() == '/';
    std::vector<std::string_view> elements;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) slash = path.size();
        std::string_view element = path.substr(start, slash - start);
        start = slash + 1;
        if (element.empty() || element == ".") continue;
        if (element == "..") {
            if (!elements.empty() && elements.back() != "..") elements.pop_back();
            else if (!rooted) elements.push_back(element);
            continue;
        }
        elements.push_back(element);
    }
    std::string out = rooted ? "/" : "";
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (i) out += '/';
        out += elements[i];
    }
    return out.empty() ? "." : out;
}

std::string systemReason(int errorNumber) {
    std::string reason = std::strerror(errorNumber);
    for (char& c : reason) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return reason;
}

}  // namespace tabulon
