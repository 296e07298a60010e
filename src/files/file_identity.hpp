#pragma once
// What tells one version of a file from another without reading it: a file replaced by rename
// has another inode, one rewritten in place another change time, to the nanosecond.
#include <sys/stat.h>

#include <cstdint>

namespace tabulon {

struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNanoseconds = 0;  // since the epoch
    std::int64_t changedNanoseconds = 0;

    bool operator==(const FileIdentity&) const = default;
};

inline FileIdentity identityOf(const struct stat& info) {
    auto nanoseconds = [](const struct timespec& t) {
        return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + static_cast<std::int64_t>(t.tv_nsec);
    };
    return FileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                        static_cast<std::int64_t>(info.st_size), nanoseconds(info.st_mtim), nanoseconds(info.st_ctim)};
}

}  // namespace tabulon
