/*
 * Takes and waits for whole-file locks through one fcntl loop, and checks by device and inode that
 * a locked file still has its name.
 */
#include "files/record_lock.hpp"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>

namespace tabulon {
namespace {

bool lockFile(int fd, int command) {
    // Zeroed because OFD commands require l_pid to be 0.
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;  // start 0, length 0: the whole file, however it grows
    while (::fcntl(fd, command, &whole) != 0) {
        // A signal only interrupts the wait, so the call is repeated.
        if (errno != EINTR) return false;
    }
    return true;
}

}  // namespace

bool tryLockFile(int fd) { return lockFile(fd, F_OFD_SETLK); }
bool waitLockFile(int fd) { return lockFile(fd, F_OFD_SETLKW); }

bool stillNamed(int fd, int folder, const std::string& name) {
    struct stat held, named;
    return ::fstat(fd, &held) == 0 && held.st_nlink > 0 &&
           ::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

}  // namespace tabulon
