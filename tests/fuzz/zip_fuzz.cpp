// Opens arbitrary bytes as a package, reads every part and writes the package back.
#include <cstddef>
#include <cstdint>
#include <string>

#include "package/package.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using tabulon::package::Package;
    auto pkg = Package::open(std::string(reinterpret_cast<const char*>(data), size));
    if (!pkg) return 0;
    for (const std::string& name : pkg->partNames()) {
        (void)pkg->part(name);
        (void)pkg->relationships(name);
    }
    (void)pkg->relationships("");
    (void)pkg->contentTypes();
    if (auto saved = pkg->serialize(); saved.ok()) (void)Package::open(std::move(*saved));
    return 0;
}
