/*
 * Creates, renames, removes and sweeps the temporary files of saves. The lock on a file tells
 * other processes that it is in use, while the registry lists the files of this process.
 * createTemporary registers and locks a file, and renameTemporary or removeTemporary takes it off
 * the list; the lock goes when the caller closes the descriptor. The sweep deletes files whose
 * lock it can take, and abandonTemporaryFiles deletes the registered ones.
 */
#include "files/temporary_files.hpp"

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <random>
#include <set>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/clean_path.hpp"
#include "files/record_lock.hpp"

namespace tabulon {
namespace {

constexpr std::string_view prefix = ".tabulon-";
constexpr std::string_view suffix = ".tmp";
constexpr std::size_t hexDigits = 16;
constexpr int maxNameAttempts = 100;

// Temporaries of this process's saves in progress. Creating, renaming and removing them happen
// under its mutex, so that once abandonTemporaryFiles holds it none of them changes any more.
struct Registry {
    std::mutex mutex;
    // The key holds the descriptor's number, so renaming and removing need the same folder
    // descriptor that createTemporary got.
    std::set<std::pair<int, std::string>> files;  // folder, name
};

Registry& registry() {
    static Registry instance;
    return instance;
}

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

}  // namespace

bool isTemporaryFileName(std::string_view name) {
    // 9 + 16 + 4 = 29 characters; the exact length also keeps prefix, digits and suffix from
    // overlapping.
    if (name.size() != prefix.size() + hexDigits + suffix.size()) return false;
    if (!name.starts_with(prefix) || !name.ends_with(suffix)) return false;
    for (char c : name.substr(prefix.size(), hexDigits)) {
        if (!isHexDigit(c)) return false;
    }
    return true;
}

Result<Temporary> createTemporary(int folder, const std::string& shown) {
    std::random_device random;
    char name[64];
    for (int attempt = 0; attempt < maxNameAttempts; ++attempt) {
        // Each draw is padded to eight digits, which together make the 16 that isTemporaryFileName
        // expects.
        std::snprintf(name, sizeof name, ".tabulon-%08x%08x.tmp", random(), random());
        std::string candidate = name;
        int fd;
        {
            Registry& r = registry();
            std::lock_guard<std::mutex> guard(r.mutex);
            // O_EXCL turns a name already taken into EEXIST and so into another attempt. The file
            // is registered under the same hold of the mutex, or abandonTemporaryFiles could run
            // in between and miss it.
            fd = ::openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
            if (fd < 0 && errno != EEXIST) return fileError("open", shown, errno);
            if (fd >= 0) r.files.emplace(folder, candidate);
        }
        if (fd < 0) continue;
        // A file system without locks still saves; its leftovers then wait for an operator.
        if (!waitLockFile(fd) || stillNamed(fd, folder, candidate)) return Temporary{fd, std::move(candidate)};
        ::close(fd);
        // A sweep elsewhere can delete the file after its creation and before its lock. The lock
        // then guards a file without its name, so the entry is dropped and a new name tried.
        removeTemporary(folder, candidate);
    }
    return fileError("open", shown, EEXIST);
}

int renameTemporary(int folder, const std::string& temporary, const std::string& target) {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.mutex);
    // On failure the entry stays, so the file can still be removed through the registry.
    if (::renameat(folder, temporary.c_str(), folder, target.c_str()) != 0) return errno;
    r.files.erase({folder, temporary});
    return 0;
}

void removeTemporary(int folder, const std::string& temporary) {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.mutex);
    ::unlinkat(folder, temporary.c_str(), 0);
    r.files.erase({folder, temporary});
}

void removeAbandonedTemporaries(int folder) {
    // An O_PATH descriptor cannot be read as a directory, so the folder is opened again through
    // it. After fdopendir succeeds, closedir closes this descriptor.
    const int listed = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listed < 0) return;
    DIR* dir = ::fdopendir(listed);
    if (!dir) {
        ::close(listed);
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        if (!isTemporaryFileName(entry->d_name)) continue;
        // A write lock needs a descriptor open for writing.
        const int fd = ::openat(folder, entry->d_name, O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
        if (fd < 0) continue;
        struct stat st;
        // The lock comes first, as it shows that no save holds the file; an OFD lock also
        // conflicts with saves of this process. The name is checked under the lock because
        // unlinkat goes by name and could otherwise hit a different file.
        if (tryLockFile(fd) && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && stillNamed(fd, folder, entry->d_name))
            ::unlinkat(folder, entry->d_name, 0);
        ::close(fd);
    }
    ::closedir(dir);
}

void abandonTemporaryFiles() {
    Registry& r = registry();
    r.mutex.lock();  // kept: the process ends next, and no save may rename after this
    for (const auto& [folder, name] : r.files) ::unlinkat(folder, name.c_str(), 0);
}

}  // namespace tabulon
