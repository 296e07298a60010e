#pragma once
// A workbook file read whole into memory.
#include <string>

#include "files/file_identity.hpp"
#include "result.hpp"

namespace tabulon {

// The bytes of a regular file (a device or pipe is refused, as it may never end); errors as
// fileError gives them for "open" and "read". `identity`, when given, receives the identity of
// the file as it was opened, which may differ from an earlier stat of the path.
Result<std::string> readWholeFile(const std::string& cleaned, FileIdentity* identity = nullptr);

}  // namespace tabulon
