#pragma once
// Keeps writers in other processes (a second instance, an overlapping restart, replicas over one
// shared folder) away from a workbook, as WorkbookPathLock does for the threads of this one.
#include <optional>
#include <string>

#include "files/served_folder.hpp"

namespace tabulon {

// The lock file of a workbook: a hidden sibling, ".<name>.tabulon-lock" (a hash stands in for
// names too long to extend). It exists only while someone holds or waits for the lock.
std::string workbookLockFilePath(const std::string& workbookKey);

// An OFD lock on the lock file beside the workbook `workbookKey` names (an absolute, resolved
// path, as workbookLockKey gives). Where no lock file can be made (a folder this process may not
// write, where the save fails anyway), the holder goes on without it.
class WorkbookFileLock {
public:
    explicit WorkbookFileLock(const std::string& workbookKey);
    WorkbookFileLock(const WorkbookFileLock&) = delete;
    WorkbookFileLock& operator=(const WorkbookFileLock&) = delete;
    ~WorkbookFileLock();

private:
    std::optional<PlacedFile> folder_;  // the workbook's folder, held while the lock is
    std::string name_;
    int fd_ = -1;
};

}  // namespace tabulon
