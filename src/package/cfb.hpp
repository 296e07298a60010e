#pragma once
// Reading a compound document (the container of encrypted packages): sectors, allocation tables,
// the directory and its streams. Every chain and size is bounded by what the file really holds.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "result.hpp"

namespace tabulon::package {

inline constexpr std::string_view compoundFileSignature{"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8};

bool startsWithCompoundFileSignature(std::string_view bytes);

class CompoundFile {
public:
    static Result<CompoundFile> parse(std::string_view bytes);

    // A stream directly under the root storage, by name (case-insensitive, as in the format).
    Result<std::string> stream(std::string_view name) const;

private:
    struct DirectoryEntry {
        std::u16string name;
        std::uint8_t type = 0;  // 1 storage, 2 stream, 5 root
        std::uint32_t left = 0;
        std::uint32_t right = 0;
        std::uint32_t child = 0;
        std::uint32_t startSector = 0;
        std::uint64_t size = 0;
    };

    explicit CompoundFile(std::string_view bytes) : bytes_(bytes) {}

    Status readHeader();
    Status readFat();
    Status readDirectory();
    Status readMiniStream();
    Result<std::vector<std::uint32_t>> chain(const std::vector<std::uint32_t>& table, std::uint32_t start,
                                             std::size_t limit) const;
    Result<std::string> readChain(std::uint32_t start, std::uint64_t size) const;
    Result<std::string> readMiniChain(std::uint32_t start, std::uint64_t size) const;
    std::string_view sector(std::uint32_t index) const;
    std::size_t sectorCount() const;

    std::string_view bytes_;
    std::uint32_t sectorSize_ = 512;
    std::uint32_t miniSectorSize_ = 64;
    std::uint32_t miniStreamCutoff_ = 4096;
    std::uint32_t firstDirectorySector_ = 0;
    std::uint32_t firstMiniFatSector_ = 0;
    std::uint32_t miniFatSectorCount_ = 0;
    std::uint32_t firstDifatSector_ = 0;
    std::uint32_t difatSectorCount_ = 0;
    std::uint32_t fatSectorCount_ = 0;
    std::vector<std::uint32_t> headerDifat_;
    std::vector<std::uint32_t> fat_;
    std::vector<std::uint32_t> miniFat_;
    std::vector<DirectoryEntry> directory_;
    std::string miniStream_;
};

}  // namespace tabulon::package
