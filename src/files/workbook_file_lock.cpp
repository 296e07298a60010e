#include "files/workbook_file_lock.hpp"

#include <chrono>
#include <cstdint>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

#include "files/record_lock.hpp"
#include "files/served_folder.hpp"
#include "metrics/metrics.hpp"

namespace tabulon {
namespace {

constexpr std::string_view lockSuffix = ".tabulon-lock";
constexpr std::size_t longestName = 255;

std::uint64_t fnv1a(std::string_view text) {
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
    return hash;
}

std::string lockFileName(std::string_view workbookName) {
    if (1 + workbookName.size() + lockSuffix.size() <= longestName)
        return "." + std::string(workbookName) + std::string(lockSuffix);
    char hashed[32];
    std::snprintf(hashed, sizeof hashed, ".%016llx", static_cast<unsigned long long>(fnv1a(workbookName)));
    return hashed + std::string(lockSuffix);
}

}  // namespace

std::string workbookLockFilePath(const std::string& workbookKey) {
    const std::size_t slash = workbookKey.rfind('/');
    return workbookKey.substr(0, slash + 1) + lockFileName(std::string_view(workbookKey).substr(slash + 1));
}

WorkbookFileLock::WorkbookFileLock(const std::string& workbookKey) {
    // Through the workbook's folder, beneath the served folder when there is one.
    Result<PlacedFile> placed = placeFile(workbookKey, workbookKey);
    if (!placed) return;
    folder_.emplace(std::move(*placed));
    name_ = lockFileName(folder_->name);
    // The holder removes the file before it lets go, so a waiter may wake holding a file that is
    // gone, and someone else may hold a new one by then: it checks and starts over.
    while (true) {
        const int fd =
            ::openat(folder_->folder, name_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0666);
        if (fd < 0) return;
        if (!tryLockFile(fd)) {
            const auto start = std::chrono::steady_clock::now();
            const bool locked = waitLockFile(fd);
            metrics::recordLockWait(metrics::LockKind::file, std::chrono::steady_clock::now() - start);
            if (!locked) {
                ::close(fd);
                return;
            }
        }
        if (stillNamed(fd, folder_->folder, name_)) {
            fd_ = fd;
            return;
        }
        ::close(fd);
    }
}

WorkbookFileLock::~WorkbookFileLock() {
    if (fd_ < 0) return;
    ::unlinkat(folder_->folder, name_.c_str(), 0);
    ::close(fd_);
}

}  // namespace tabulon
