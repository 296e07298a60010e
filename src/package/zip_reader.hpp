#pragma once
// Reading a ZIP archive held whole in memory: the central directory up front, entry data on demand.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "package/part_bytes.hpp"
#include "result.hpp"

namespace tabulon::package {

inline constexpr std::uint64_t maxUnzipSize = 16777216000;

inline constexpr std::uint16_t zipMethodStored = 0;
inline constexpr std::uint16_t zipMethodDeflated = 8;

// One central-directory record; sizes and offsets already widened from the ZIP64 extra field.
struct ZipEntry {
    std::string name;         // as stored, backslashes turned into slashes
    std::uint16_t flags = 0;  // general-purpose bit flags
    std::uint16_t method = 0;
    std::uint16_t modTime = 0;  // MS-DOS time and date, kept for copying the entry through a save
    std::uint16_t modDate = 0;
    std::uint32_t crc32 = 0;
    std::uint64_t compressedSize = 0;
    std::uint64_t uncompressedSize = 0;
    std::uint64_t localHeaderOffset = 0;
    std::string segmentLayout;  // payload of our private extra field (segmented_deflate.hpp); empty when none
    bool isDirectory() const { return !name.empty() && name.back() == '/'; }
};

// Parses the end records and the central directory, and checks the uncompressed-size limit.
// Entries come in archive order, directories included.
Result<std::vector<ZipEntry>> readZipDirectory(std::string_view archive);

// The entry's compressed bytes, located through its local header.
Result<std::string_view> rawEntryData(std::string_view archive, const ZipEntry& entry);

// DEFLATE cannot expand data by more than this factor; a larger declared size is a lie.
constexpr std::uint64_t maxDeflateRatio = 1032;
// Real parts rarely inflate to more than this factor (the read benchmark's sheet 5, its shared
// strings 11); memory for more is made ready only as the data really inflates into it.
constexpr std::uint64_t plausibleDeflateRatio = 32;
// The declared size, or less where it claims more than a plausible ratio.
inline std::uint64_t plausibleInflatedSize(const ZipEntry& entry) {
    if (entry.method != zipMethodDeflated) return entry.uncompressedSize;
    return std::min(entry.uncompressedSize, (entry.compressedSize + 1) * plausibleDeflateRatio);
}

// The entry's content, inflated and checked against the declared size and CRC-32.
Result<PartBytes> readZipEntry(std::string_view archive, const ZipEntry& entry);
// The same for compressed bytes already at hand.
Result<PartBytes> decodeEntryData(std::string_view raw, const ZipEntry& entry);

}  // namespace tabulon::package
