#pragma once
// Serialises the requests that change one workbook file, so that none loses another's changes.
#include <optional>
#include <string>

#include "files/workbook_file_lock.hpp"

namespace tabulon {

// The absolute path of the file a path finally names: symbolic links followed in the last element
// and the folder resolved, so that every spelling of one file (links, "..", repeated slashes)
// gives one key. A folder that cannot be resolved is cleaned lexically.
std::string workbookLockKey(const std::string& path);

// Held from before the open until after the save: first among this process's threads, then
// among processes.
class WorkbookPathLock {
public:
    explicit WorkbookPathLock(const std::string& path);
    WorkbookPathLock(const WorkbookPathLock&) = delete;
    WorkbookPathLock& operator=(const WorkbookPathLock&) = delete;
    ~WorkbookPathLock();

    struct Entry;

private:
    std::string key_;
    Entry* entry_;
    std::optional<WorkbookFileLock> fileLock_;
};

}  // namespace tabulon
