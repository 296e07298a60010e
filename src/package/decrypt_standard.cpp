/*
 * Decrypts a package whose encryption is described by a binary header, using AES in ECB mode and a
 * key derived with SHA-1. decryptStandard checks the header fields, derives the key from the salt
 * and the password, tests it against the stored verifier and then decrypts the package in one
 * call. Unlike a scheme with a separate secret key, the derived key decrypts the data directly.
 */
#include "package/byte_order.hpp"
#include "package/crypto.hpp"
#include "package/encryption_methods.hpp"

namespace tabulon::package {
namespace {

constexpr std::uint32_t flagCryptoApi = 0x04;
constexpr std::uint32_t flagAes = 0x20;
constexpr std::uint32_t algorithmAes128 = 0x660E;
constexpr std::uint32_t algorithmAes256 = 0x6610;
constexpr std::uint32_t hashSha1 = 0x8004;
constexpr int spinCount = 50000;

Error fail() { return makeError("decrypt: standard encryption not supported here"); }

std::string deriveKey(std::string_view salt, std::size_t keyLength) {
    using namespace crypto;
    std::string h = digest(sha1(), salt, passwordBytes(emptyPassword));
    // The round number goes before the hash here, while the block number 0 goes after it in the
    // step below; either order reversed would give another key.
    for (int i = 0; i < spinCount; ++i) h = digest(sha1(), le32Bytes(static_cast<std::uint32_t>(i)), h);
    h = digest(sha1(), h, le32Bytes(0));
    // The 20 hash bytes are mixed into the front of each block and the other 44 keep their fill.
    // The two digests together give 40 bytes, enough for the longest key of 32.
    std::string inner(64, 0x36), outer(64, 0x5C);
    for (std::size_t i = 0; i < h.size(); ++i) {
        inner[i] = static_cast<char>(inner[i] ^ h[i]);
        outer[i] = static_cast<char>(outer[i] ^ h[i]);
    }
    return (digest(sha1(), inner) + digest(sha1(), outer)).substr(0, keyLength);
}

bool verifierMatches(std::string_view key, std::string_view verifier, std::string_view verifierHash,
                     std::uint32_t verifierHashSize) {
    auto plainVerifier = crypto::aesEcbDecrypt(key, verifier);
    auto plainHash = crypto::aesEcbDecrypt(key, verifierHash);
    // The size comes from the file, so it is bounded before the cut. The comparison then succeeds
    // only for 20, the length of a SHA-1 digest.
    if (!plainVerifier || !plainHash || verifierHashSize > plainHash->size()) return false;
    return crypto::constantTimeEqual(crypto::digest(crypto::sha1(), *plainVerifier),
                                     std::string_view(*plainHash).substr(0, verifierHashSize));
}

}  // namespace

// info: flags, header size, header, verifier.
Result<std::string> decryptStandard(std::string_view info, std::string_view encryptedPackage) {
    if (info.size() < 8) return fail();
    std::uint32_t headerSize = le32(info, 4);
    // The fields read below end at offset 20, well within the required 32 bytes.
    if (headerSize < 32 || headerSize > info.size() - 8) return fail();
    std::string_view header = info.substr(8, headerSize);
    std::string_view verifier = info.substr(8 + headerSize);
    std::uint32_t flags = le32(header, 0);
    std::uint32_t algorithm = le32(header, 8);
    std::uint32_t hash = le32(header, 12);
    std::uint32_t keyBits = le32(header, 16);
    if (!(flags & flagCryptoApi) || !(flags & flagAes)) return fail();
    // The algorithm has to lie in the range of AES ids, and a hash of 0 is taken as SHA-1. The key
    // length comes from keyBits.
    if (algorithm < algorithmAes128 || algorithm > algorithmAes256 || (hash != 0 && hash != hashSha1)) return fail();
    if (keyBits != 128 && keyBits != 192 && keyBits != 256) return fail();
    // Verifier: salt size, salt, encrypted verifier (16), verifier hash size, encrypted hash (32).
    if (verifier.size() < 4 + 16 + 16 + 4 + 32 || le32(verifier, 0) != 16) return fail();
    // With a 16-byte salt the offsets are fixed: salt at 4, verifier at 20, hash size at 36, hash
    // at 40, 72 bytes in all.
    std::string key = deriveKey(verifier.substr(4, 16), keyBits / 8);
    if (!verifierMatches(key, verifier.substr(20, 16), verifier.substr(40, 32), le32(verifier, 36))) return fail();

    auto size = encryptedPackageSize(encryptedPackage);
    RETURN_IF_ERROR(size);
    std::string_view data = encryptedPackage.substr(8);
    // ECB needs whole blocks, so a tail is dropped: 1000 bytes become 992.
    data = data.substr(0, data.size() - data.size() % 16);
    auto plain = crypto::aesEcbDecrypt(key, data);
    RETURN_IF_ERROR(plain);
    // The dropped tail can leave less than the declared size, although encryptedPackageSize
    // accepted it.
    if (*size > plain->size()) return fail();
    plain->resize(*size);
    return plain;
}

}  // namespace tabulon::package
