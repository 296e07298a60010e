#pragma once
// The few cryptographic steps that decryption needs, on top of OpenSSL.
#include <cstdint>
#include <string>
#include <string_view>

#include "result.hpp"

namespace tabulon::package::crypto {

// A digest named as in encryption descriptions ("SHA1", "SHA256", "SHA384", "SHA512"), or null.
struct HashAlgorithm;
const HashAlgorithm* hashByName(std::string_view name);
const HashAlgorithm* sha1();
std::size_t hashSize(const HashAlgorithm* hash);

std::string digest(const HashAlgorithm* hash, std::string_view a, std::string_view b = {});
// `start` hashed `count` more times, each round over the round's number (four bytes, little
// endian) and the previous hash. A large count costs seconds of a core, so only a few run at once
// in the process; the others wait their turn without spinning.
std::string spinHash(const HashAlgorithm* hash, std::string_view start, std::uint32_t count);
Result<std::string> hmac(const HashAlgorithm* hash, std::string_view key, std::string_view data);

// AES without padding; the input length must be a multiple of the block size.
Result<std::string> aesCbcDecrypt(std::string_view key, std::string_view iv, std::string_view data);
Result<std::string> aesEcbDecrypt(std::string_view key, std::string_view data);

std::string le32Bytes(std::uint32_t value);
// Cuts or pads (with 0x36) to the wanted length, as key and IV derivation does.
std::string fitLength(std::string bytes, std::size_t length, char pad = 0x36);
bool constantTimeEqual(std::string_view a, std::string_view b);

}  // namespace tabulon::package::crypto
