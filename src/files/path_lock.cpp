#include "files/path_lock.hpp"

#include <chrono>
#include <climits>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <unordered_map>

#include <unistd.h>

#include "files/clean_path.hpp"
#include "files/link_target.hpp"
#include "files/served_folder.hpp"
#include "metrics/metrics.hpp"

namespace tabulon {

struct WorkbookPathLock::Entry {
    std::mutex mutex;
    std::size_t users = 0;  // guarded by the registry's mutex
};

namespace {

// Entries live while someone holds or waits for them.
struct Registry {
    std::mutex mutex;
    std::unordered_map<std::string, std::unique_ptr<WorkbookPathLock::Entry>> entries;
};

Registry& registry() {
    static Registry instance;
    return instance;
}

std::string absolutePath(const std::string& path) {
    if (path.starts_with('/')) return cleanPath(path);
    char cwd[PATH_MAX];
    if (!::getcwd(cwd, sizeof cwd)) return cleanPath(path);
    return cleanPath(std::string(cwd) + "/" + path);
}

// The placed folder's real path, read from its descriptor, so that nothing outside the served
// folder is looked at. A path that cannot be placed fails before it is written anyway.
std::string keyBeneathServedFolder(const std::string& path) {
    Result<PlacedFile> placed = placeFile(path, path);
    if (!placed) return path;
    char folder[PATH_MAX];
    const std::string descriptor = "/proc/self/fd/" + std::to_string(placed->folder);
    const ssize_t n = ::readlink(descriptor.c_str(), folder, sizeof folder);
    if (n <= 0) return path;
    std::string key(folder, static_cast<std::size_t>(n));
    if (key.back() != '/') key += '/';
    return key + placed->name;
}

}  // namespace

std::string workbookLockKey(const std::string& path) {
    if (servedFolder()) return keyBeneathServedFolder(path);
    // Through links in the last element too, so that a link and its target meet; a link that
    // cannot be read keeps its own name, as saving through it then fails anyway.
    Result<std::string> target = followLinks(absolutePath(path), path);
    std::string file = target ? absolutePath(*target) : absolutePath(path);
    std::size_t slash = file.rfind('/');
    std::string folder = slash == 0 ? "/" : file.substr(0, slash);
    std::string name = file.substr(slash + 1);
    char resolved[PATH_MAX];
    if (!::realpath(folder.c_str(), resolved)) return file;
    std::string key = resolved;
    if (key.back() != '/') key += '/';
    return key + name;
}

WorkbookPathLock::WorkbookPathLock(const std::string& path) : key_(workbookLockKey(path)) {
    Registry& r = registry();
    {
        std::lock_guard<std::mutex> guard(r.mutex);
        std::unique_ptr<Entry>& slot = r.entries[key_];
        if (!slot) slot = std::make_unique<Entry>();
        ++slot->users;
        entry_ = slot.get();
    }
    if (!entry_->mutex.try_lock()) {
        const auto start = std::chrono::steady_clock::now();
        entry_->mutex.lock();
        metrics::recordLockWait(metrics::LockKind::process, std::chrono::steady_clock::now() - start);
    }
    fileLock_.emplace(key_);
}

WorkbookPathLock::~WorkbookPathLock() {
    fileLock_.reset();
    entry_->mutex.unlock();
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.mutex);
    if (--entry_->users == 0) r.entries.erase(key_);
}

}  // namespace tabulon
