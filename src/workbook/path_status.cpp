/*
 * Reads a path's existence, size and modification time in one stat call, and words system error
 * numbers in lower case.
 */
#include "workbook/path_status.hpp"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstring>

namespace tabulon {

PathStatus statWorkbookPath(const std::string& path) {
    struct stat info {};
    PathStatus status;
    if (::stat(path.c_str(), &info) != 0) {
        // Only ENOENT counts as missing; a denied folder, for one, is a failure whose number is
        // kept for the message.
        status.kind = errno == ENOENT ? PathStatus::Kind::Missing : PathStatus::Kind::Failed;
        status.errorNumber = errno;
        return status;
    }
    status.kind = PathStatus::Kind::Present;
    status.size = static_cast<std::int64_t>(info.st_size);
    status.modifiedSeconds = static_cast<std::int64_t>(info.st_mtim.tv_sec);
    status.modifiedNanoseconds = static_cast<std::int32_t>(info.st_mtim.tv_nsec);
    return status;
}

std::string systemReason(int errorNumber) {
    std::string reason = std::strerror(errorNumber);
    // tolower is undefined for negative values, which a plain char can hold.
    for (char& c : reason) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return reason;
}

}  // namespace tabulon
