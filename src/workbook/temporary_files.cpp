/*
 * Manages the temporary files that saves write before renaming them over their targets. Each one
 * is created under a random name, recorded in a process-wide registry and locked, and it leaves
 * the registry when it is renamed or removed. Leftovers in a folder are recognized by the form of
 * their name and deleted only if their lock can be taken. At an abrupt end of the process, the
 * registry tells which files to unlink.
 */
#include "workbook/temporary_files.hpp"

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <random>
#include <unordered_set>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "workbook/clean_path.hpp"
#include "workbook/record_lock.hpp"

namespace tabulon {
namespace {

// The pattern in createTemporary spells out these same parts, with two groups of eight digits
// making the 16. Change them together, or leftovers will no longer be recognized.
constexpr std::string_view prefix = ".tabulon-";
constexpr std::string_view suffix = ".tmp";
constexpr std::size_t hexDigits = 16;
constexpr int maxNameAttempts = 100;

// Temporaries of this process's saves in progress. Creating, renaming and removing them happen
// under its mutex, so that once abandonTemporaryFiles holds it none of them changes any more.
struct Registry {
    std::mutex mutex;
    std::unordered_set<std::string> paths;
};

Registry& registry() {
    static Registry instance;
    return instance;
}

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

}  // namespace

bool isTemporaryFileName(std::string_view name) {
    if (name.size() != prefix.size() + hexDigits + suffix.size()) return false;
    if (!name.starts_with(prefix) || !name.ends_with(suffix)) return false;
    for (char c : name.substr(prefix.size(), hexDigits)) {
        if (!isHexDigit(c)) return false;
    }
    return true;
}

Result<Temporary> createTemporary(const std::string& folder, const std::string& shown) {
    std::random_device random;
    char name[64];
    for (int attempt = 0; attempt < maxNameAttempts; ++attempt) {
        std::snprintf(name, sizeof name, ".tabulon-%08x%08x.tmp", random(), random());
        std::string candidate = folder + "/" + name;
        int fd;
        {
            Registry& r = registry();
            std::lock_guard<std::mutex> guard(r.mutex);
            fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
            if (fd < 0 && errno != EEXIST) return fileError("open", shown, errno);
            // Recorded under the same lock as the open; otherwise abandonTemporaryFiles could run
            // in between and miss the new file.
            if (fd >= 0) r.paths.insert(candidate);
        }
        // Only EEXIST gets here: the name is taken, so another is drawn.
        if (fd < 0) continue;
        // A file system without locks still saves; its leftovers then wait for an operator.
        if (!waitLockFile(fd) || stillNamed(fd, candidate)) return Temporary{fd, std::move(candidate)};
        ::close(fd);
        // Between the open and the lock, another process clearing leftovers may have locked and
        // unlinked the file. Its name is then gone, so a new one is made.
        removeTemporary(candidate);
    }
    return fileError("open", shown, EEXIST);
}

// Returns 0 or the errno of the failed rename. After a failure the file stays registered, so the
// caller still has to remove it.
int renameTemporary(const std::string& temporary, const std::string& target) {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.mutex);
    if (::rename(temporary.c_str(), target.c_str()) != 0) return errno;
    r.paths.erase(temporary);
    return 0;
}

void removeTemporary(const std::string& temporary) {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.mutex);
    ::unlink(temporary.c_str());
    r.paths.erase(temporary);
}

void removeAbandonedTemporaries(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    while (const dirent* entry = ::readdir(dir)) {
        if (!isTemporaryFileName(entry->d_name)) continue;
        const std::string path = folder + "/" + entry->d_name;
        // A write lock needs a descriptor open for writing.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
        // The open also fails on a symbolic link, because of O_NOFOLLOW, and on a FIFO without a
        // reader, where O_NONBLOCK keeps it from waiting.
        if (fd < 0) continue;
        struct stat st;
        // The name is checked again once the lock is held, because unlink goes by path: by now the
        // path may be gone or lead to a different file.
        if (tryLockFile(fd) && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && stillNamed(fd, path)) {
            ::unlink(path.c_str());
        }
        ::close(fd);
    }
    ::closedir(dir);
}

void abandonTemporaryFiles() {
    Registry& r = registry();
    r.mutex.lock();  // kept: the process ends next, and no save may rename after this
    for (const std::string& path : r.paths) ::unlink(path.c_str());
}

}  // namespace tabulon
