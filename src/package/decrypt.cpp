/*
 * Opens an encrypted compound file, picks the decryption method from the version in its
 * EncryptionInfo stream and turns each failure into the same unsupported-format error. It also
 * holds the size and password helpers that both methods share.
 */
#include "package/decrypt.hpp"

#include "package/byte_order.hpp"
#include "package/cfb.hpp"
#include "package/encryption_methods.hpp"

namespace tabulon::package {

Result<std::uint64_t> encryptedPackageSize(std::string_view encryptedPackage) {
    if (encryptedPackage.size() < 8) return makeError("decrypt: package stream too short");
    std::uint64_t size = le64(encryptedPackage, 0);
    // The subtraction cannot wrap after the check above, whereas adding 8 to a huge declared size
    // could.
    if (size > encryptedPackage.size() - 8) return makeError("decrypt: package size exceeds its stream");
    return size;
}

std::string passwordBytes(std::u16string_view password) {
    std::string out;
    for (char16_t c : password) put16(out, c);
    return out;
}

Result<std::string> decryptPackage(std::string_view fileBytes) {
    Error unsupported = makeError(std::string(unsupportedFormatText));
    if (!startsWithCompoundFileSignature(fileBytes)) return unsupported;
    auto file = CompoundFile::parse(fileBytes);
    if (!file) return unsupported;
    auto info = file->stream("EncryptionInfo");
    auto encrypted = file->stream("EncryptedPackage");
    if (!info || !encrypted || info->size() < 8) return unsupported;
    std::uint16_t major = le16(*info, 0);
    std::uint16_t minor = le16(*info, 2);
    Result<std::string> plain = unsupported;
    // Version 4.4 skips the version and a reserved field, 8 bytes, to reach the XML; the other
    // branch skips just the 4 version bytes, as decryptStandard expects the flags first.
    if (major == 4 && minor == 4)
        plain = decryptAgile(std::string_view(*info).substr(8), *encrypted);
    else if ((major == 2 || major == 3 || major == 4) && minor == 2)
        plain = decryptStandard(std::string_view(*info).substr(4), *encrypted);
    if (!plain) return unsupported;
    return plain;
}

}  // namespace tabulon::package
