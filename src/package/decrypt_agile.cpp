/*
 * Decrypts a package whose encryption is described in XML, as a chain in which the later steps
 * need the earlier results. decryptAgile reads the package's cipher parameters, unlockSecretKey
 * turns the password into keys that reveal the secret key, checkIntegrity compares an HMAC of the
 * encrypted stream, and decryptSegments decrypts it piece by piece. Two parameter sets are in play
 * and must not be mixed: that of the encrypted key, used while unlocking, and that of keyData,
 * used for everything after.
 */
#include <algorithm>
#include <charconv>
#include <optional>

#include <openssl/evp.h>
#include <pugixml.hpp>

#include "package/crypto.hpp"
#include "package/encryption_methods.hpp"
#include "xml/xml_names.hpp"

namespace tabulon::package {
namespace {

constexpr std::string_view passwordKeyEncryptor = "http://schemas.microsoft.com/office/2006/keyEncryptor/password";
// Each of these constants is hashed with another value to give a key or IV for one purpose. The
// first three go into keys in unlockSecretKey, the last two into IVs in checkIntegrity.
constexpr std::string_view blockVerifierInput{"\xfe\xa7\xd2\x76\x3b\x4b\x9e\x79", 8};
constexpr std::string_view blockVerifierValue{"\xd7\xaa\x0f\x6d\x30\x61\x34\x4e", 8};
constexpr std::string_view blockKeyValue{"\x14\x6e\x0b\xe7\xab\xac\xd0\xd6", 8};
constexpr std::string_view blockHmacKey{"\x5f\xb2\xad\x01\x0c\xb9\xe1\xf6", 8};
constexpr std::string_view blockHmacValue{"\xa0\x67\x7f\x02\xb2\x2c\x84\x33", 8};
// A multiple of the 16-byte AES block, so that full segments can be decrypted one at a time, each
// with its own IV.
constexpr std::size_t segmentLength = 4096;
// The largest spin count the format allows; more would only let a file make us spin for minutes.
constexpr std::uint32_t maxSpinCount = 10000000;

Error fail() { return makeError("decrypt: agile encryption not supported here"); }

// The parameters shared by the key data and the password key encryptor.
struct CipherParams {
    const crypto::HashAlgorithm* hash = nullptr;
    // In bytes, while the XML gives bits: 256 becomes 32.
    std::size_t keyLength = 0;
    std::size_t blockSize = 0;
    std::size_t hashSize = 0;
    std::string salt;
};

// White space is taken out first so that the length check counts real characters. A missing
// attribute arrives as empty text and decodes to an empty string, so callers must check sizes.
Result<std::string> base64(std::string_view text) {
    std::string clean;
    for (char c : text)
        if (c != ' ' && c != '\n' && c != '\r' && c != '\t') clean.push_back(c);
    if (clean.size() % 4 != 0) return fail();
    std::string out(clean.size() / 4 * 3, '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(clean.data()), static_cast<int>(clean.size()));
    if (n < 0) return fail();
    // EVP_DecodeBlock counts padding as zero bytes: for "QQ==" it returns 3, and taking off 2
    // leaves the one real byte.
    std::size_t padding = clean.ends_with("==") ? 2 : clean.ends_with("=") ? 1 : 0;
    out.resize(static_cast<std::size_t>(n) - padding);
    return out;
}

std::optional<std::uint32_t> number(const pugi::xml_node& node, const char* name) {
    std::string_view text = node.attribute(name).value();
    std::uint32_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be digits that fit 32 bits, so "16px", "+16" and a missing attribute all
    // give nullopt.
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

Result<std::string> base64Attribute(const pugi::xml_node& node, const char* name) {
    return base64(node.attribute(name).value());
}

Result<CipherParams> readParams(const pugi::xml_node& node) {
    CipherParams p;
    p.hash = crypto::hashByName(node.attribute("hashAlgorithm").value());
    auto keyBits = number(node, "keyBits");
    auto blockSize = number(node, "blockSize");
    auto hashSize = number(node, "hashSize");
    auto salt = base64Attribute(node, "saltValue");
    if (!p.hash || !keyBits || !blockSize || !hashSize || !salt) return fail();
    if (std::string_view(node.attribute("cipherAlgorithm").value()) != "AES" ||
        std::string_view(node.attribute("cipherChaining").value()) != "ChainingModeCBC")
        return fail();
    // The declared hash size must equal the digest's real size, such as 64 for SHA512, because
    // decrypted hashes are later cut to it and compared with a full digest.
    if ((*keyBits != 128 && *keyBits != 192 && *keyBits != 256) || *blockSize != 16 ||
        *hashSize != crypto::hashSize(p.hash) || salt->empty())
        return fail();
    p.keyLength = *keyBits / 8;
    p.blockSize = *blockSize;
    p.hashSize = *hashSize;
    p.salt = std::move(*salt);
    return p;
}

pugi::xml_node child(const pugi::xml_node& parent, std::string_view name) {
    for (pugi::xml_node node : parent.children())
        if (xml::hasLocalName(node, name)) return node;
    return {};
}

// The first encryptor with the password URI decides. Without one the result is a null node, whose
// attributes read as empty, so readParams fails on it.
pugi::xml_node passwordEncryptedKey(const pugi::xml_node& root) {
    for (pugi::xml_node encryptor : child(root, "keyEncryptors").children())
        if (xml::hasLocalName(encryptor, "keyEncryptor") && encryptor.attribute("uri").value() == passwordKeyEncryptor)
            return child(encryptor, "encryptedKey");
    return {};
}

// The secret key from the password key encryptor, checked against its verifier.
Result<std::string> unlockSecretKey(const pugi::xml_node& encryptedKey) {
    auto params = readParams(encryptedKey);
    auto spinCount = number(encryptedKey, "spinCount");
    auto verifierInput = base64Attribute(encryptedKey, "encryptedVerifierHashInput");
    auto verifierValue = base64Attribute(encryptedKey, "encryptedVerifierHashValue");
    auto keyValue = base64Attribute(encryptedKey, "encryptedKeyValue");
    // Checked before spinHash, so that a malformed description fails before the costly part
    // begins.
    if (!params || !spinCount || *spinCount > maxSpinCount || !verifierInput || !verifierValue || !keyValue)
        return fail();
    const CipherParams& p = *params;
    // The spun hash is computed once, and the three keys below branch off it. The salt goes before
    // the password; the other order would give different keys.
    const std::string h =
        crypto::spinHash(p.hash, crypto::digest(p.hash, p.salt, passwordBytes(emptyPassword)), *spinCount);
    auto decryptWith = [&](std::string_view block, std::string_view data) {
        // A 64-byte SHA-512 digest is cut to 32 bytes for AES-256, while a 20-byte SHA-1 digest is
        // padded to them. The IV is the salt itself, fitted to one block.
        std::string key = crypto::fitLength(crypto::digest(p.hash, h, block), p.keyLength);
        return crypto::aesCbcDecrypt(key, crypto::fitLength(p.salt, p.blockSize), data);
    };
    auto input = decryptWith(blockVerifierInput, *verifierInput);
    auto value = decryptWith(blockVerifierValue, *verifierValue);
    auto secret = decryptWith(blockKeyValue, *keyValue);
    // CBC data comes in whole blocks, so a decrypted value may be longer than its content: a
    // 20-byte SHA-1 hash takes 32 bytes. The sizes are therefore checked as minimums and the
    // excess is cut off.
    if (!input || !value || !secret || value->size() < p.hashSize || secret->size() < p.keyLength) return fail();
    // The verifier input counts as being as long as the salt; bytes after that are block filling
    // and would spoil the hash.
    std::string expected = crypto::digest(p.hash, input->substr(0, std::min(input->size(), p.salt.size())));
    // A wrong password shows up here: with padding off, decrypting with a wrong key still succeeds
    // and just yields other bytes.
    if (!crypto::constantTimeEqual(expected, std::string_view(*value).substr(0, p.hashSize))) return fail();
    return secret->substr(0, p.keyLength);
}

// Recomputes the HMAC over the encrypted stream, its size field included, and compares it with the
// stored one. The HMAC key and value are both encrypted under the secret key, with IVs that differ
// by their block constant.
Status checkIntegrity(const pugi::xml_node& root, const CipherParams& keyData, std::string_view secret,
                      std::string_view encryptedPackage) {
    pugi::xml_node integrity = child(root, "dataIntegrity");
    auto encryptedKey = base64Attribute(integrity, "encryptedHmacKey");
    auto encryptedValue = base64Attribute(integrity, "encryptedHmacValue");
    if (!encryptedKey || !encryptedValue) return fail();
    auto iv = [&](std::string_view block) {
        return crypto::fitLength(crypto::digest(keyData.hash, keyData.salt, block), keyData.blockSize);
    };
    auto hmacKey = crypto::aesCbcDecrypt(secret, iv(blockHmacKey), *encryptedKey);
    auto hmacValue = crypto::aesCbcDecrypt(secret, iv(blockHmacValue), *encryptedValue);
    if (!hmacKey || !hmacValue || hmacKey->size() < keyData.hashSize || hmacValue->size() < keyData.hashSize)
        return fail();
    auto actual = crypto::hmac(keyData.hash, hmacKey->substr(0, keyData.hashSize), encryptedPackage);
    if (!actual || !crypto::constantTimeEqual(*actual, std::string_view(*hmacValue).substr(0, keyData.hashSize)))
        return fail();
    return {};
}

Result<std::string> decryptSegments(const CipherParams& keyData, std::string_view secret,
                                    std::string_view encryptedPackage) {
    auto size = encryptedPackageSize(encryptedPackage);
    RETURN_IF_ERROR(size);
    std::string_view data = encryptedPackage.substr(8);
    std::string plain;
    // The last segment may run past the declared size because of block filling, so there is room
    // for one more segment.
    plain.reserve(*size + segmentLength);
    // With a size of 5000 and 5008 bytes of data, the first pass gives 4096 bytes and the second
    // 912, and the resize cuts the last 8. The offset stays inside the data, because the declared
    // size was checked against it and a short segment can only be the last.
    for (std::uint32_t index = 0; plain.size() < *size; ++index) {
        std::string_view segment = data.substr(static_cast<std::size_t>(index) * segmentLength, segmentLength);
        std::string iv =
            crypto::fitLength(crypto::digest(keyData.hash, keyData.salt, crypto::le32Bytes(index)), keyData.blockSize);
        auto block = crypto::aesCbcDecrypt(secret, iv, segment);
        if (!block || segment.empty()) return fail();
        plain.append(*block);
    }
    plain.resize(*size);
    return plain;
}

}  // namespace

// info: the XML encryption description after the reserved field.
Result<std::string> decryptAgile(std::string_view info, std::string_view encryptedPackage) {
    pugi::xml_document doc;
    if (!doc.load_buffer(info.data(), info.size())) return fail();
    pugi::xml_node root = doc.document_element();
    if (!xml::hasLocalName(root, "encryption")) return fail();
    auto keyData = readParams(child(root, "keyData"));
    RETURN_IF_ERROR(keyData);
    auto secret = unlockSecretKey(passwordEncryptedKey(root));
    // The secret was cut to the key length of the encrypted key, but from here on it serves as the
    // key for keyData's cipher, so the two lengths must agree.
    if (!secret || secret->size() != keyData->keyLength) return fail();
    // Runs before decryption, so a stream that fails the check is never decrypted.
    if (Status s = checkIntegrity(root, *keyData, *secret, encryptedPackage); !s) return Error{s.error()};
    return decryptSegments(*keyData, *secret, encryptedPackage);
}

}  // namespace tabulon::package
