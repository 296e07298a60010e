#include "files/read_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "files/clean_path.hpp"
#include "files/file_descriptor.hpp"
#include "files/served_folder.hpp"
#include "memory/memory_pages.hpp"
#include "memory/request_memory.hpp"

namespace tabulon {

Result<std::string> readWholeFile(const std::string& cleaned, FileIdentity* identity) {
    // Non-blocking so that a named pipe cannot hold the request at the open.
    constexpr int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
    const ServedFolder* folder = servedFolder();
    FileDescriptor fd(folder ? folder->openBeneath(cleaned, flags) : ::open(cleaned.c_str(), flags));
    if (!fd.valid() && errno == EXDEV && folder) return makeError(outsideServedFolder(cleaned));
    if (!fd.valid()) return fileError("open", cleaned, errno);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return fileError("read", cleaned, errno);
    // A device or pipe may never end (/dev/zero); a directory fails below with its own reason.
    if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) return makeError("read " + cleaned + ": not a regular file");
    if (identity) *identity = identityOf(info);
    // Straight into a buffer of the size the file has; then on in small steps, for a file that
    // grew since (or a directory, whose read fails).
    std::size_t size = info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 0;
    RETURN_IF_ERROR(memory::reserveForRequest(size, "reading"));
    std::string bytes;
    memory::reserveInHugePages(bytes, size);
    bytes.resize(size);
    std::size_t got = 0;
    char buffer[1 << 16];
    for (;;) {
        bool direct = got < bytes.size();
        ssize_t n =
            direct ? ::read(fd.get(), bytes.data() + got, bytes.size() - got) : ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fileError("read", cleaned, errno);
        if (n == 0) break;
        if (!direct) bytes.append(buffer, static_cast<std::size_t>(n));
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

}  // namespace tabulon
