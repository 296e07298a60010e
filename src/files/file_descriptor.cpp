/*
 * Closes a held descriptor once, forgetting it even if ::close fails.
 */
#include "files/file_descriptor.hpp"

#include <unistd.h>

namespace tabulon {

int FileDescriptor::close() {
    if (fd_ < 0) return 0;
    return ::close(std::exchange(fd_, -1));
}

}  // namespace tabulon
