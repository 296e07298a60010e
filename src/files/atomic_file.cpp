#include "files/atomic_file.hpp"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/clean_path.hpp"
#include "files/file_descriptor.hpp"
#include "files/served_folder.hpp"
#include "files/temporary_files.hpp"

namespace tabulon {
namespace {

// The temporary file, in the target's folder: removed on every way out unless renamed over the
// target.
class TempFile {
public:
    explicit TempFile(int folder) : folder_(folder) {}
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() {
        fd_.close();
        if (!name_.empty()) removeTemporary(folder_, name_);
    }

    Status create(const std::string& shown) {
        Result<Temporary> created = createTemporary(folder_, shown);
        RETURN_IF_ERROR(created);
        fd_ = FileDescriptor(created->fd);
        name_ = std::move(created->name);
        return {};
    }

    int fd() const { return fd_.get(); }

    // Closing ends the lock that keeps other saves from taking this file for a leftover, so it
    // comes after the rename; the content was synced before, so closing has nothing left to fail.
    Status renameOver(const std::string& target, const std::string& shown) {
        if (const int error = renameTemporary(folder_, name_, target); error != 0)
            return fileError("rename", shown, error);
        name_.clear();
        fd_.close();
        return {};
    }

private:
    int folder_;
    FileDescriptor fd_;
    std::string name_;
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
// Not through a link that appeared since the target was placed.
Status checkWritable(const PlacedFile& target, const struct stat& st, const std::string& shown) {
    if (S_ISDIR(st.st_mode)) return fileError("open", shown, EISDIR);
    const FileDescriptor fd(
        ::openat(target.folder, target.name.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
    if (!fd.valid()) return fileError("open", shown, errno);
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
void syncFolder(int folder) {
    const FileDescriptor fd(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.valid()) ::fsync(fd.get());
}

}  // namespace

Status replaceFileAtomically(const std::string& path, std::string_view bytes) {
    Result<PlacedFile> target = placeFile(path, path);
    RETURN_IF_ERROR(target);

    struct stat existing;
    const bool exists = ::fstatat(target->folder, target->name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
    if (!exists && errno != ENOENT) return fileError("open", path, errno);
    if (exists) {
        RETURN_IF_ERROR(checkWritable(*target, existing, path));
    }

    removeAbandonedTemporaries(target->folder);
    TempFile temp(target->folder);
    RETURN_IF_ERROR(temp.create(path));
    if (exists) {
        RETURN_IF_ERROR(takeOverAttributes(temp.fd(), existing, path));
    }
    RETURN_IF_ERROR(writeAll(temp.fd(), bytes, path));
    if (::fsync(temp.fd()) != 0) return fileError("sync", path, errno);
    RETURN_IF_ERROR(temp.renameOver(target->name, path));
    syncFolder(target->folder);
    return {};
}

}  // namespace tabulon
