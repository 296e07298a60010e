#pragma once
// Serialises the requests that change one workbook file, so that none loses another's changes.
#include <string>

namespace tabulon {

// The file's absolute path with its folder resolved through symbolic links, so that two
// spellings of one file give one key. A folder that cannot be resolved is cleaned lexically.
std::string workbookLockKey(const std::string& path);

// Held from before the open until after the save.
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
};

}  // namespace tabulon
