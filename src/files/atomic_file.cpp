#include "files/atomic_file.hpp"

#include <cerrno>
#include <cstdio>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/clean_path.hpp"
#include "files/link_target.hpp"
#include "files/served_folder.hpp"

namespace tabulon {
namespace {

constexpr int maxNameAttempts = 100;

// The temporary file, in the target's folder: removed on every way out unless renamed over the
// target.
class TempFile {
public:
    explicit TempFile(int folder) : folder_(folder) {}
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!name_.empty()) ::unlinkat(folder_, name_.c_str(), 0);
    }

    Status create(const std::string& shown) {
        std::random_device random;
        char suffix[32];
        for (int attempt = 0; attempt < maxNameAttempts; ++attempt) {
            std::snprintf(suffix, sizeof suffix, "%08x%08x", random(), random());
            std::string candidate = std::string(".tabulon-") + suffix + ".tmp";
            const int fd = ::openat(folder_, candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
            if (fd >= 0) {
                fd_ = fd;
                name_ = std::move(candidate);
                return {};
            }
            if (errno != EEXIST) return fileError("open", shown, errno);
        }
        return fileError("open", shown, EEXIST);
    }

    int fd() const { return fd_; }
    const std::string& name() const { return name_; }

    Status close(const std::string& shown) {
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) return fileError("close", shown, errno);
        return {};
    }

    void keep() { name_.clear(); }

private:
    int folder_;
    int fd_ = -1;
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
    const int fd = ::openat(target.folder, target.name.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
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
void syncFolder(int folder) {
    const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

Status replaceFileAtomically(const std::string& path, std::string_view bytes) {
    Result<PlacedFile> target = placeFile(path, path);
    if (!target) return std::move(target).takeError();

    struct stat existing;
    const bool exists = ::fstatat(target->folder, target->name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
    if (!exists && errno != ENOENT) return fileError("open", path, errno);
    if (exists) {
        if (Status s = checkWritable(*target, existing, path); !s) return s;
    }

    TempFile temp(target->folder);
    if (Status s = temp.create(path); !s) return s;
    if (exists) {
        if (Status s = takeOverAttributes(temp.fd(), existing, path); !s) return s;
    }
    if (Status s = writeAll(temp.fd(), bytes, path); !s) return s;
    if (::fsync(temp.fd()) != 0) return fileError("sync", path, errno);
    if (Status s = temp.close(path); !s) return s;
    if (::renameat(target->folder, temp.name().c_str(), target->folder, target->name.c_str()) != 0)
        return fileError("rename", path, errno);
    temp.keep();
    syncFolder(target->folder);
    return {};
}

}  // namespace tabulon
