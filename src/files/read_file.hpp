#pragma once
// A workbook file read whole into memory.
#include <string>

#include "result.hpp"

namespace tabulon {

// The bytes of a regular file (a device or pipe is refused, as it may never end); errors as
// fileError gives them for "open" and "read".
Result<std::string> readWholeFile(const std::string& cleaned);

}  // namespace tabulon
