#pragma once
// Decrypting an encrypted workbook package (a compound document holding EncryptionInfo and
// EncryptedPackage) with the empty password, the only one this service can know.
#include <string>
#include <string_view>

#include "result.hpp"

namespace tabulon::package {

inline constexpr std::string_view unsupportedFormatText = "unsupported workbook file format";

// The decrypted package bytes; any failure (another password, a legacy workbook, a damaged
// container) gives unsupportedFormatText.
Result<std::string> decryptPackage(std::string_view fileBytes);

}  // namespace tabulon::package
