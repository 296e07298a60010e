#include "files/path_status.hpp"

#include <sys/stat.h>

#include <cerrno>

namespace tabulon {

PathStatus statWorkbookPath(const std::string& path) {
    struct stat info {};
    PathStatus status;
    if (::stat(path.c_str(), &info) != 0) {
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

}  // namespace tabulon
