#pragma once
// Whole-file write locks that the kernel holds for an open file description (OFD locks): they
// keep processes apart, and also two descriptors of one process, and end when the descriptor is
// closed, including when the process dies.
#include <string>

namespace tabulon {

// Takes the lock if it is free; false when another holds it or the file system refuses.
bool tryLockFile(int fd);

// Waits for the lock; false when the file system refuses it.
bool waitLockFile(int fd);

// Whether the file behind fd is still the one named `name` in `folder` (a descriptor, or
// AT_FDCWD for a path): a lock file's holder, or a sweeper of temporary files, may have removed
// it while the caller waited for its lock.
bool stillNamed(int fd, int folder, const std::string& name);

}  // namespace tabulon
