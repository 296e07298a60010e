#pragma once
// The existence check of a workbook path.
#include <cstdint>
#include <string>

#include "files/file_identity.hpp"

namespace tabulon {

struct PathStatus {
    enum class Kind { Present, Missing, Failed };
    Kind kind = Kind::Failed;
    std::int64_t size = 0;             // Present only
    std::int64_t modifiedSeconds = 0;  // Present only: seconds since the epoch
    std::int32_t modifiedNanoseconds = 0;
    int errorNumber = 0;    // Failed only: why the query failed
    FileIdentity identity;  // Present only

    bool missing() const { return kind == Kind::Missing; }
};

// Follows symbolic links (beneath the served folder when there is one); missing only when the
// system reports "no such file or directory".
PathStatus statWorkbookPath(const std::string& path);

}  // namespace tabulon
