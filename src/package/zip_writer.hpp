#pragma once
// Writing a ZIP archive into one buffer: local headers and data, then the central directory.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "package/zip_reader.hpp"
#include "result.hpp"

namespace tabulon::package {

class ZipWriter {
public:
    struct Options {
        // libdeflate level 5 deflates sheet XML within about 1% of level 6 at two thirds of its time.
        int compressionLevel = 5;
        bool forceZip64 = false;  // ZIP64 records even where the sizes do not need them
    };

    ZipWriter();
    explicit ZipWriter(Options options);

    // Content deflated, or to be stored when deflating does not shrink it, with its CRC. Touches
    // nothing of the writer's, so that several parts can be deflated at once.
    struct Deflated {
        std::string data;  // empty when stored
        bool stored = false;
        std::uint32_t crc32 = 0;
    };
    Result<Deflated> deflate(std::string_view content) const;

    // Deflates (or stores, when deflating does not shrink it) the content under the given name.
    Status addFile(std::string_view name, std::string_view content);
    // The same with the content deflated beforehand.
    Status addFile(std::string_view name, std::string_view content, const Deflated& deflated);
    // Data deflated elsewhere, of the given CRC and inflated size, with the payload of the segment
    // layout's extra field (none when empty).
    Status addDeflated(std::string_view name, std::string_view compressed, std::uint32_t crc32, std::uint64_t size,
                       std::string_view segmentLayout);
    // Copies an entry of another archive as it is, without inflating it: same method, CRC and sizes.
    Status copyEntry(std::string_view name, const ZipEntry& source, std::string_view compressedData);

    // Room for an archive of about that many bytes, so that it is not copied as it grows.
    void reserve(std::size_t bytes);
    // Writes the central directory and hands over the archive; the writer is empty afterwards.
    std::string finish();

private:
    struct Written {
        std::string name;
        std::uint16_t flags;
        std::uint16_t method;
        std::uint16_t modTime;
        std::uint16_t modDate;
        std::uint32_t crc32;
        std::uint64_t compressedSize;
        std::uint64_t uncompressedSize;
        std::uint64_t localHeaderOffset;
        std::string segmentLayout;
    };

    Status addData(std::string_view name, std::uint16_t method, std::uint32_t crc32, std::string_view data,
                   std::uint64_t size, std::string_view segmentLayout);
    void writeSharedFields(const Written& entry, bool zip64);
    void writeLocalHeader(const Written& entry);
    void writeSegmentLayout(const Written& entry);
    static std::size_t segmentLayoutLength(const Written& entry);
    void writeCentralHeader(const Written& entry);
    bool needsZip64(const Written& entry) const;

    Options options_;
    std::string out_;
    std::vector<Written> entries_;
};

}  // namespace tabulon::package
