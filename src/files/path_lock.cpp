#include "files/path_lock.hpp"

#include <climits>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <unordered_map>

#include <unistd.h>

#include "files/clean_path.hpp"
#include "files/link_target.hpp"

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

}  // namespace

std::string workbookLockKey(const std::string& path) {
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
    entry_->mutex.lock();
}

WorkbookPathLock::~WorkbookPathLock() {
    entry_->mutex.unlock();
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.mutex);
    if (--entry_->users == 0) r.entries.erase(key_);
}

}  // namespace tabulon
