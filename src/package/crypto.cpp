/*
 * Wraps OpenSSL's digests, HMAC and AES for decrypting packages. A HashAlgorithm pointer from
 * hashByName or sha1 points into one static table and is handed to the hash functions, which
 * dereference it, so the caller must rule out null first. The two public AES functions choose a
 * cipher by key length and share aesDecrypt, which reports errors through Result, while digest and
 * spinHash report a failure as an empty string. The shared state is a semaphore, of which spinHash
 * holds one slot while it runs.
 */
#include "package/crypto.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <semaphore>
#include <thread>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace tabulon::package::crypto {

struct HashAlgorithm {
    const char* name;
    const EVP_MD* (*md)();
};

namespace {

// Names are compared exactly, so each digest is listed with and without its hyphen. The function
// sha1 relies on index 0 staying a SHA-1 entry.
const HashAlgorithm algorithms[] = {
    {"SHA1", EVP_sha1},     {"SHA-1", EVP_sha1},     {"SHA256", EVP_sha256}, {"SHA-256", EVP_sha256},
    {"SHA384", EVP_sha384}, {"SHA-384", EVP_sha384}, {"SHA512", EVP_sha512}, {"SHA-512", EVP_sha512},
};

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;
using DigestContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

// No more at once than there are cores: the rest wait asleep rather than slow each other down.
std::counting_semaphore<>& spinTurns() {
    // hardware_concurrency may return 0 when the number of cores is unknown; a semaphore starting
    // at 0 would block each spinHash forever, hence the minimum of 1.
    static std::counting_semaphore<> turns(std::max(1, static_cast<int>(std::thread::hardware_concurrency())));
    return turns;
}

// Ties a slot to a scope, so that each return path gives it back. A copy would release a slot it
// never acquired, so copying is deleted.
class SpinTurn {
public:
    SpinTurn() { spinTurns().acquire(); }
    ~SpinTurn() { spinTurns().release(); }
    SpinTurn(const SpinTurn&) = delete;
    SpinTurn& operator=(const SpinTurn&) = delete;
};

// The length is in bytes. The null for other lengths is turned into an error by aesDecrypt.
const EVP_CIPHER* aesCipher(std::size_t keyLength, bool cbc) {
    switch (keyLength) {
    case 16: return cbc ? EVP_aes_128_cbc() : EVP_aes_128_ecb();
    case 24: return cbc ? EVP_aes_192_cbc() : EVP_aes_192_ecb();
    case 32: return cbc ? EVP_aes_256_cbc() : EVP_aes_256_ecb();
    default: return nullptr;
    }
}

Result<std::string> aesDecrypt(const EVP_CIPHER* cipher, std::string_view key, std::string_view iv,
                               std::string_view data) {
    // An empty IV means none is passed on, as for ECB; a given one must be exactly one block. Data
    // must be whole blocks: 4096 bytes pass, 4100 leave a remainder of 4 and are refused.
    if (!cipher || data.size() % 16 != 0 || (!iv.empty() && iv.size() != 16))
        return makeError("decrypt: bad cipher input");
    CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!ctx) return makeError("decrypt: out of memory");
    auto bytes = [](std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); };
    if (EVP_DecryptInit_ex(ctx.get(), cipher, nullptr, bytes(key), iv.empty() ? nullptr : bytes(iv)) != 1)
        return makeError("decrypt: cipher setup failed");
    // With padding on, OpenSSL would hold back the last block for a final call. With it off, the
    // update writes all blocks, so no final call is needed and the output is as long as the input.
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    std::string out(data.size(), '\0');
    int written = 0;
    if (EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &written, bytes(data),
                          static_cast<int>(data.size())) != 1)
        return makeError("decrypt: cipher failed");
    return out;
}

}  // namespace

const HashAlgorithm* hashByName(std::string_view name) {
    for (const HashAlgorithm& a : algorithms)
        if (name == a.name) return &a;
    return nullptr;
}

const HashAlgorithm* sha1() { return &algorithms[0]; }

std::size_t hashSize(const HashAlgorithm* hash) { return static_cast<std::size_t>(EVP_MD_get_size(hash->md())); }

std::string digest(const HashAlgorithm* hash, std::string_view a, std::string_view b) {
    DigestContext ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!ctx || EVP_DigestInit_ex(ctx.get(), hash->md(), nullptr) != 1 ||
        EVP_DigestUpdate(ctx.get(), a.data(), a.size()) != 1 || EVP_DigestUpdate(ctx.get(), b.data(), b.size()) != 1 ||
        EVP_DigestFinal_ex(ctx.get(), out, &length) != 1)
        return {};
    return std::string(reinterpret_cast<char*>(out), length);
}

std::string spinHash(const HashAlgorithm* hash, std::string_view start, std::uint32_t count) {
    unsigned char h[EVP_MAX_MD_SIZE];
    // A start longer than the buffer is cut to it; a digest fits whole.
    unsigned int length = static_cast<unsigned int>(std::min<std::size_t>(start.size(), sizeof h));
    std::memcpy(h, start.data(), length);
    // Taken before the context and the digest are created, so a waiting thread holds neither.
    const SpinTurn turn;
    // One context and the digest fetched once: per round, either costs as much as the hashing.
    DigestContext ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    const std::unique_ptr<EVP_MD, decltype(&EVP_MD_free)> fetched(
        EVP_MD_fetch(nullptr, EVP_MD_get0_name(hash->md()), nullptr), EVP_MD_free);
    const EVP_MD* md = fetched.get();
    if (!ctx || !md) return {};
    for (std::uint32_t i = 0; i < count; ++i) {
        // Round 258 gives the bytes 02 01 00 00.
        const unsigned char round[4] = {static_cast<unsigned char>(i), static_cast<unsigned char>(i >> 8),
                                        static_cast<unsigned char>(i >> 16), static_cast<unsigned char>(i >> 24)};
        // h is both input and output: the update has consumed it before the final call overwrites
        // it. From the first round on, length is the digest's own size.
        if (EVP_DigestInit_ex2(ctx.get(), md, nullptr) != 1 || EVP_DigestUpdate(ctx.get(), round, sizeof round) != 1 ||
            EVP_DigestUpdate(ctx.get(), h, length) != 1 || EVP_DigestFinal_ex(ctx.get(), h, &length) != 1)
            return {};
    }
    return std::string(reinterpret_cast<char*>(h), length);
}

Result<std::string> hmac(const HashAlgorithm* hash, std::string_view key, std::string_view data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!HMAC(hash->md(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
              data.size(), out, &length))
        return makeError("decrypt: hmac failed");
    return std::string(reinterpret_cast<char*>(out), length);
}

Result<std::string> aesCbcDecrypt(std::string_view key, std::string_view iv, std::string_view data) {
    return aesDecrypt(aesCipher(key.size(), true), key, iv, data);
}

Result<std::string> aesEcbDecrypt(std::string_view key, std::string_view data) {
    return aesDecrypt(aesCipher(key.size(), false), key, {}, data);
}

std::string le32Bytes(std::uint32_t value) {
    std::string out(4, '\0');
    // Shifting makes the result independent of the machine's byte order: 0x01020304 becomes 04 03
    // 02 01.
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return out;
}

std::string fitLength(std::string bytes, std::size_t length, char pad) {
    // A 20-byte digest fitted to 16 loses its last 4 bytes; fitted to 32 it gains 12 pad bytes.
    bytes.resize(length, pad);
    return bytes;
}

bool constantTimeEqual(std::string_view a, std::string_view b) {
    // The sizes are compared first, so that the memory comparison never reads past the shorter
    // input. CRYPTO_memcmp takes the same time wherever the first difference lies.
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace tabulon::package::crypto
