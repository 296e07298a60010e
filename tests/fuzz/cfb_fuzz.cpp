// Reads arbitrary bytes as a compound document and tries to decrypt them as an encrypted package.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "package/cfb.hpp"
#include "package/decrypt.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tabulon::package;
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (auto file = CompoundFile::parse(bytes); file.ok()) {
        (void)file->stream("EncryptionInfo");
        (void)file->stream("EncryptedPackage");
        (void)file->stream("Workbook");
    }
    (void)decryptPackage(bytes);
    return 0;
}
