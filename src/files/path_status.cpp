/*
 * Stats a workbook path, beneath the served folder when there is one, and sorts the outcome by
 * errno into present, missing or failed.
 */
#include "files/path_status.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "files/served_folder.hpp"

namespace tabulon {

namespace {

int statBeneath(const ServedFolder& folder, const std::string& path, struct stat& info) {
    // O_PATH suffices for fstat and needs no read permission on the file.
    const int fd = folder.openBeneath(path, O_PATH);
    if (fd < 0) return -1;
    const int result = ::fstat(fd, &info);
    const int error = errno;
    ::close(fd);
    // close may change errno, which the caller uses to tell missing from failed.
    errno = error;
    return result;
}

}  // namespace

PathStatus statWorkbookPath(const std::string& path) {
    struct stat info {};
    PathStatus status;
    const ServedFolder* folder = servedFolder();
    if ((folder ? statBeneath(*folder, path, info) : ::stat(path.c_str(), &info)) != 0) {
        status.kind = errno == ENOENT ? PathStatus::Kind::Missing : PathStatus::Kind::Failed;
        // Also set for a missing path, to ENOENT.
        status.errorNumber = errno;
        return status;
    }
    status.kind = PathStatus::Kind::Present;
    status.size = static_cast<std::int64_t>(info.st_size);
    status.modifiedSeconds = static_cast<std::int64_t>(info.st_mtim.tv_sec);
    status.modifiedNanoseconds = static_cast<std::int32_t>(info.st_mtim.tv_nsec);
    status.identity = identityOf(info);
    return status;
}

}  // namespace tabulon
