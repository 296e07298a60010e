/*
 * Turns client paths into descriptors and names beneath one folder. A path is first made relative
 * by its text, then resolved by openat2, which refuses any step outside; EXDEV marks such a path
 * whether the text or the kernel gave it away. For writing, locate follows links in the last
 * element itself and hands over the parent's descriptor with a name, which PlacedFile then owns.
 * placeFile uses the folder installed by serveBeneath, and without one it follows links and opens
 * the parent with no such limit.
 */
#include "files/served_folder.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "files/clean_path.hpp"
#include "files/link_target.hpp"

namespace tabulon {
namespace {

constexpr int maxLinkHops = 40;  // the kernel's own limit for one lookup

std::unique_ptr<const ServedFolder>& installed() {
    static std::unique_ptr<const ServedFolder> folder;
    return folder;
}

// Magic links (/proc/self/fd/...) would jump anywhere, so they count as leaving too.
int openat2Beneath(int folder, const std::string& relative, int flags) {
    // Zeroed because openat2 fails with EINVAL on a nonzero mode when the flags create no file.
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    for (;;) {
        const long fd = ::syscall(SYS_openat2, folder, relative.c_str(), &how, sizeof how);
        if (fd >= 0 || errno != EAGAIN) return static_cast<int>(fd);  // EAGAIN: a rename raced the walk
    }
}

std::string fileName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// 0, or the errno of the failure.
int readLinkAt(int folder, const std::string& name, std::string& target) {
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t n = ::readlinkat(folder, name.c_str(), buffer.data(), buffer.size());
        if (n < 0) return errno;
        // readlinkat cuts a long target without an error and adds no terminator, so a full buffer
        // may hold only part of it. A target of 256 bytes fills the first buffer and is read again
        // into 512.
        if (static_cast<std::size_t>(n) < buffer.size()) {
            target.assign(buffer.data(), static_cast<std::size_t>(n));
            return 0;
        }
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace

std::string outsideServedFolder(std::string_view path) {
    return "path outside the served folder: " + std::string(path);
}

PlacedFile::~PlacedFile() {
    if (folder >= 0) ::close(folder);
}

Result<ServedFolder> ServedFolder::open(const std::string& path) {
    char resolved[PATH_MAX];
    // relative() compares client paths with this one byte by byte, so it is kept as realpath gives
    // it. A client's absolute path that reaches the folder through a link elsewhere does not match
    // and counts as outside.
    if (!::realpath(path.c_str(), resolved)) return fileError("TABULON_ROOT: open", path, errno);
    const int fd = ::open(resolved, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return fileError("TABULON_ROOT: open", path, errno);
    return ServedFolder(fd, resolved);
}

ServedFolder::~ServedFolder() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

std::string ServedFolder::relative(std::string_view clientPath) const {
    const std::string cleaned = cleanPath(clientPath);
    // The ".." must be a whole element: "../a" leaves the folder, "..a/b" stays in it.
    if (cleaned.front() != '/') return cleaned == ".." || cleaned.starts_with("../") ? std::string() : cleaned;
    // The root already ends in a slash, so the prefix test below, which expects one after path_,
    // would not fit it.
    if (path_ == "/") return cleaned == "/" ? "." : cleaned.substr(1);
    if (cleaned == path_) return ".";
    // The slash after the prefix keeps siblings out: for "/srv/books", "/srv/books/a.xlsx" gives
    // "a.xlsx", but "/srv/books2/a.xlsx" is outside.
    if (cleaned.size() > path_.size() && cleaned.starts_with(path_) && cleaned[path_.size()] == '/')
        return cleaned.substr(path_.size() + 1);
    return {};
}

int ServedFolder::openBeneath(const std::string& clientPath, int flags) const {
    const std::string rel = relative(clientPath);
    if (rel.empty()) {
        // The same errno the kernel sets for a step outside, so callers test one value.
        errno = EXDEV;
        return -1;
    }
    return openat2Beneath(descriptor_, rel, flags);
}

int ServedFolder::locate(const std::string& clientPath, int& folder, std::string& name) const {
    std::string rel = relative(clientPath);
    if (rel.empty()) return EXDEV;
    // Each round opens the parent beneath the folder and looks at the last element without
    // following it. A link's target is joined to that parent and goes through the same checks in
    // the next round: "a/b.xlsx" linking to "../c.xlsx" becomes "a/../c.xlsx".
    for (int hop = 0; hop < maxLinkHops; ++hop) {
        const std::string parent = parentOf(rel);
        const int fd = openat2Beneath(descriptor_, parent, O_PATH | O_DIRECTORY);
        if (fd < 0) return errno;
        std::string last = fileName(rel);
        struct stat st;
        // A failed fstatat also ends the walk with success, since the file to write need not exist
        // yet. The descriptor passes to the caller here; a link's round closes its own.
        if (::fstatat(fd, last.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode)) {
            folder = fd;
            name = std::move(last);
            return 0;
        }
        std::string target;
        const int readError = readLinkAt(fd, last, target);
        ::close(fd);
        if (readError != 0) return readError;
        // An absolute link is refused as the kernel refuses it beneath a folder.
        if (target.starts_with('/')) return EXDEV;
        rel = parent;
        rel += '/';
        rel += target;
    }
    return ELOOP;
}

Result<PlacedFile> ServedFolder::place(const std::string& clientPath, const std::string& shown) const {
    int folder = -1;
    std::string name;
    const int failure = locate(clientPath, folder, name);
    if (failure == EXDEV) return makeError(outsideServedFolder(shown));
    // locate sets the folder only on success, so there is no descriptor to close on either
    // failure.
    if (failure != 0) return fileError("open", shown, failure);
    return PlacedFile(folder, std::move(name));
}

bool ServedFolder::admits(const std::string& clientPath) const {
    int folder = -1;
    std::string name;
    const int failure = locate(clientPath, folder, name);
    if (folder >= 0) ::close(folder);
    // Other failures, such as a missing parent or a loop of links, still answer true: they do not
    // show that the path leads out.
    return failure != EXDEV;
}

void serveBeneath(ServedFolder folder) { installed() = std::make_unique<const ServedFolder>(std::move(folder)); }

const ServedFolder* servedFolder() { return installed().get(); }

Result<PlacedFile> placeFile(const std::string& path, const std::string& shown) {
    if (const ServedFolder* folder = servedFolder()) return folder->place(path, shown);
    Result<std::string> target = followLinks(path, shown);
    RETURN_IF_ERROR(target);
    // The parent comes from the followed target, not from `path`, so that folder and name belong
    // to the same file.
    const int fd = ::open(parentOf(*target).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return fileError("open", shown, errno);
    return PlacedFile(fd, fileName(*target));
}

}  // namespace tabulon
