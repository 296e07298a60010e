#include "files/atomic_file.hpp"

#include <cerrno>
#include <cstdio>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/clean_path.hpp"
#include "files/file_descriptor.hpp"
#include "files/link_target.hpp"

namespace tabulon {
namespace {

constexpr int maxNameAttempts = 100;

// The temporary file: removed on every way out unless renamed over the target.
class TempFile {
public:
    TempFile() = default;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() {
        fd_.close();
        if (!path_.empty()) ::unlink(path_.c_str());
    }

    Status create(const std::string& folder, const std::string& shown) {
        std::random_device random;
        char suffix[32];
        for (int attempt = 0; attempt < maxNameAttempts; ++attempt) {
            std::snprintf(suffix, sizeof suffix, "%08x%08x", random(), random());
            std::string candidate = folder + "/.tabulon-" + suffix + ".tmp";
            FileDescriptor fd(::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666));
            if (fd.valid()) {
                fd_ = std::move(fd);
                path_ = std::move(candidate);
                return {};
            }
            if (errno != EEXIST) return fileError("open", shown, errno);
        }
        return fileError("open", shown, EEXIST);
    }

    int fd() const { return fd_.get(); }
    const std::string& path() const { return path_; }

    Status close(const std::string& shown) {
        if (fd_.close() != 0) return fileError("close", shown, errno);
        return {};
    }

    void keep() { path_.clear(); }

private:
    FileDescriptor fd_;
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
    FileDescriptor fd(::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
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
void syncFolder(const std::string& folder) {
    FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.valid()) ::fsync(fd.get());
}

}  // namespace

Status replaceFileAtomically(const std::string& path, std::string_view bytes) {
    Result<std::string> resolved = followLinks(path, path);
    RETURN_IF_ERROR(resolved);
    const std::string& target = *resolved;

    struct stat existing;
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    if (!exists && errno != ENOENT) return fileError("open", path, errno);
    if (exists) {
        RETURN_IF_ERROR(checkWritable(target, existing, path));
    }

    const std::string folder = parentOf(target);
    TempFile temp;
    RETURN_IF_ERROR(temp.create(folder, path));
    if (exists) {
        RETURN_IF_ERROR(takeOverAttributes(temp.fd(), existing, path));
    }
    RETURN_IF_ERROR(writeAll(temp.fd(), bytes, path));
    if (::fsync(temp.fd()) != 0) return fileError("sync", path, errno);
    RETURN_IF_ERROR(temp.close(path));
    if (::rename(temp.path().c_str(), target.c_str()) != 0) return fileError("rename", path, errno);
    temp.keep();
    syncFolder(folder);
    return {};
}

}  // namespace tabulon
