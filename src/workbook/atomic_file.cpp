#include "workbook/atomic_file.hpp"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "workbook/clean_path.hpp"
#include "workbook/link_target.hpp"
#include "workbook/temporary_files.hpp"

namespace tabulon {
namespace {

// The temporary file: removed on every way out unless renamed over the target.
class TempFile {
public:
    TempFile() = default;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!path_.empty()) removeTemporary(path_);
    }

    Status create(const std::string& folder, const std::string& shown) {
        Result<Temporary> created = createTemporary(folder, shown);
        if (!created) return std::move(created).takeError();
        fd_ = created->fd;
        path_ = std::move(created->path);
        return {};
    }

    int fd() const { return fd_; }

    // Closing ends the lock that keeps other saves from taking this file for a leftover, so it
    // comes after the rename; the content was synced before, so closing has nothing left to fail.
    Status renameOver(const std::string& target, const std::string& shown) {
        if (const int error = renameTemporary(path_, target); error != 0) return fileError("rename", shown, error);
        path_.clear();
        ::close(fd_);
        fd_ = -1;
        return {};
    }

private:
    int fd_ = -1;
    std::string path_;
};

Status writeAll(int fd, std::string_view bytes, const std::string& shown) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fileError("write", shown, errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

// Opening without truncation is the one check that matches what a direct write would meet:
// permission bits, ACLs, read-only mounts, immutable files.
Status checkWritable(const std::string& target, const struct stat& st, const std::string& shown) {
    if (S_ISDIR(st.st_mode)) return fileError("open", shown, EISDIR);
    const int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return fileError("open", shown, errno);
    ::close(fd);
    return {};
}

// Before any byte is written, so that content readable only by the owner never is by others.
Status takeOverAttributes(int fd, const struct stat& st, const std::string& shown) {
    // Only a privileged process may give a file away; otherwise the file stays ours.
    if (::fchown(fd, st.st_uid, st.st_gid) != 0 && errno != EPERM) return fileError("chown", shown, errno);
    if (::fchmod(fd, st.st_mode & 07777) != 0) return fileError("chmod", shown, errno);
    return {};
}

// Makes the rename itself durable. The new content is in place by now, so a folder that cannot
// be synced (some file systems refuse) does not turn the save into a failure.
void syncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

Status replaceFileAtomically(const std::string& path, std::string_view bytes) {
    Result<std::string> resolved = followLinks(path, path);
    if (!resolved) return std::move(resolved).takeError();
    const std::string& target = *resolved;

    struct stat existing;
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    if (!exists && errno != ENOENT) return fileError("open", path, errno);
    if (exists) {
        if (Status s = checkWritable(target, existing, path); !s) return s;
    }

    const std::string folder = parentOf(target);
    removeAbandonedTemporaries(folder);
    TempFile temp;
    if (Status s = temp.create(folder, path); !s) return s;
    if (exists) {
        if (Status s = takeOverAttributes(temp.fd(), existing, path); !s) return s;
    }
    if (Status s = writeAll(temp.fd(), bytes, path); !s) return s;
    if (::fsync(temp.fd()) != 0) return fileError("sync", path, errno);
    if (Status s = temp.renameOver(target, path); !s) return s;
    syncFolder(folder);
    return {};
}

}  // namespace tabulon
