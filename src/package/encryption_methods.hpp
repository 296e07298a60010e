#pragma once
// The two encryption methods of encrypted packages, each given the EncryptionInfo stream after its
// version fields and the EncryptedPackage stream.
#include <cstdint>
#include <string>
#include <string_view>

#include "result.hpp"

namespace tabulon::package {

inline constexpr std::u16string_view emptyPassword{};

Result<std::string> decryptAgile(std::string_view info, std::string_view encryptedPackage);
Result<std::string> decryptStandard(std::string_view info, std::string_view encryptedPackage);

// The EncryptedPackage stream starts with the plain size as a 64-bit integer; the declared size
// must fit in what follows.
Result<std::uint64_t> encryptedPackageSize(std::string_view encryptedPackage);

// The password as UTF-16LE bytes, as the key derivation hashes it.
std::string passwordBytes(std::u16string_view password);

}  // namespace tabulon::package
