#pragma once
// The temporary files that saving writes beside a workbook, ".tabulon-<16 hex digits>.tmp": each
// is locked (OFD) by the save writing it, so one that nobody holds was left by a save that died.
#include <string>
#include <string_view>

#include "result.hpp"

namespace tabulon {

bool isTemporaryFileName(std::string_view name);

// Folders are descriptors (O_PATH will do) held open by the caller while the save runs.

// A new, empty, locked temporary file in the folder, known to abandonTemporaryFiles until it is
// renamed or removed. `shown` is the path the error texts name.
struct Temporary {
    int fd;
    std::string name;
};
Result<Temporary> createTemporary(int folder, const std::string& shown);

// Renames the temporary over the target of the same folder (0, or the errno of the failure) and
// forgets it.
int renameTemporary(int folder, const std::string& temporary, const std::string& target);

// Removes the temporary and forgets it.
void removeTemporary(int folder, const std::string& temporary);

// Removes the folder's temporary files that no save holds, left by a process that was killed.
void removeAbandonedTemporaries(int folder);

// For a process that ends with saves unfinished: removes their temporary files, and no rename
// happens after it, so each of their workbooks keeps its old content.
void abandonTemporaryFiles();

}  // namespace tabulon
