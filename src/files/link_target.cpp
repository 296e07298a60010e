/*
 * Walks the symbolic links in a path's last element one at a time until it reaches something else,
 * resolving a relative target against the folder of its link.
 */
#include "files/link_target.hpp"

#include <cerrno>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "files/clean_path.hpp"

namespace tabulon {
namespace {

constexpr int maxLinkHops = 40;  // the kernel's own limit for one lookup

// The link's content; st_size is only a hint (0 for some kernel-made links).
Result<std::string> readLink(const std::string& link, std::size_t sizeHint, const std::string& shown) {
    // The extra byte lets a target of the hinted length pass the check below at once.
    std::vector<char> buffer(sizeHint > 0 ? sizeHint + 1 : 256);
    for (;;) {
        const ssize_t n = ::readlink(link.c_str(), buffer.data(), buffer.size());
        if (n < 0) return fileError("open", shown, errno);
        // A full buffer may hold a cut-off target, so it is doubled and read again.
        if (static_cast<std::size_t>(n) < buffer.size()) return std::string(buffer.data(), static_cast<std::size_t>(n));
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace

std::string parentOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

Result<std::string> followLinks(const std::string& path, const std::string& shown) {
    std::string current = path;
    for (int hop = 0; hop < maxLinkHops; ++hop) {
        struct stat st;
        // A failed lstat ends the walk without error, so a file yet to be created is a valid
        // result.
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
        Result<std::string> next = readLink(current, static_cast<std::size_t>(st.st_size), shown);
        RETURN_IF_ERROR(next);
        // From "/a/l" a target "../b" gives "/a/../b", left uncleaned.
        current = next->starts_with('/') ? *next : parentOf(current) + "/" + *next;
    }
    return fileError("open", shown, ELOOP);
}

}  // namespace tabulon
