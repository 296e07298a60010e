/*
 * Builds a ZIP archive in one growing string. Each way of adding an entry ends in the same steps:
 * record the entry with the current length of out_ as its offset, append the local header and the
 * data, and keep the record in entries_. finish() writes the central directory from those records
 * and closes the archive with the end records. Deflating is separate from adding, so content can
 * be compressed first and added later. ZIP64 is chosen for each entry, and again for the end of
 * the archive.
 */
#include "package/zip_writer.hpp"

#include <libdeflate.h>

#include <memory>

#include "memory/memory_pages.hpp"
#include "package/byte_order.hpp"
#include "package/zip_format.hpp"

namespace tabulon::package {
namespace {

using namespace zip;

constexpr std::uint64_t max32 = 0xFFFFFFFF;
// The format version a reader needs: 2.0 for ordinary entries, 4.5 for ZIP64.
constexpr std::uint16_t versionDefault = 20;
constexpr std::uint16_t versionZip64 = 45;
constexpr std::uint16_t dosDate1980 = (0 << 9) | (1 << 5) | 1;  // 1980-01-01, the earliest DOS date

// Decides whether a name needs the UTF-8 flag. The bytes are read as unsigned because a plain char
// may be negative from 0x80 up.
bool isAscii(std::string_view text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

Result<std::string> deflateBytes(std::string_view content, int level) {
    libdeflate_compressor* c = libdeflate_alloc_compressor(level);
    if (!c) return makeError("zip: cannot create the compressor");
    // The bound is about the content's size, but deflated sheets take a tenth of it: only what
    // the compressor writes is touched, then copied out.
    const std::size_t bound = libdeflate_deflate_compress_bound(c, content.size());
    auto room = std::make_unique_for_overwrite<char[]>(bound);
    memory::preferHugePages(room.get(), bound);
    std::size_t written = libdeflate_deflate_compress(c, content.data(), content.size(), room.get(), bound);
    libdeflate_free_compressor(c);
    // libdeflate returns 0 when the output does not fit its room.
    if (written == 0) return makeError("zip: compression failed");
    return std::string(room.get(), written);
}

}  // namespace

// Four bytes of id and length, then the payload. This must agree with what writeSegmentLayout
// appends, or the extra length in both headers would be wrong.
std::size_t ZipWriter::segmentLayoutLength(const Written& e) {
    return e.segmentLayout.empty() ? 0 : 4 + e.segmentLayout.size();
}

ZipWriter::ZipWriter() : ZipWriter(Options{}) {}
ZipWriter::ZipWriter(Options options) : options_(options) {}

void ZipWriter::reserve(std::size_t bytes) { memory::reserveInHugePages(out_, bytes); }

// The comparison includes 0xFFFFFFFF itself, since that value in a 32-bit field tells readers to
// look in the ZIP64 field.
bool ZipWriter::needsZip64(const Written& e) const {
    return options_.forceZip64 || e.compressedSize >= max32 || e.uncompressedSize >= max32 ||
           e.localHeaderOffset >= max32;
}

// Content that does not shrink, empty content included, is marked as stored with `data` left
// empty; addFile then writes the content itself. The CRC-32 is of the uncompressed bytes either
// way.
Result<ZipWriter::Deflated> ZipWriter::deflate(std::string_view content) const {
    Result<std::string> compressed = deflateBytes(content, options_.compressionLevel);
    RETURN_IF_ERROR(compressed);
    Deflated deflated;
    deflated.crc32 = libdeflate_crc32(0, content.data(), content.size());
    deflated.stored = compressed->size() >= content.size();
    if (!deflated.stored) deflated.data = std::move(*compressed);
    return deflated;
}

Status ZipWriter::addFile(std::string_view name, std::string_view content) {
    Result<Deflated> deflated = deflate(content);
    if (!deflated) return Error{deflated.error()};
    return addFile(name, content, *deflated);
}

// `deflated` must come from this same `content`: the size is taken from one and the checksum from
// the other, and nothing compares them.
Status ZipWriter::addFile(std::string_view name, std::string_view content, const Deflated& deflated) {
    if (deflated.stored) return addData(name, zipMethodStored, deflated.crc32, content, content.size(), {});
    return addData(name, zipMethodDeflated, deflated.crc32, deflated.data, content.size(), {});
}

Status ZipWriter::addDeflated(std::string_view name, std::string_view compressed, std::uint32_t crc32,
                              std::uint64_t size, std::string_view segmentLayout) {
    return addData(name, zipMethodDeflated, crc32, compressed, size, segmentLayout);
}

Status ZipWriter::addData(std::string_view name, std::uint16_t method, std::uint32_t crc32, std::string_view data,
                          std::uint64_t size, std::string_view segmentLayout) {
    // out_.size() is the entry's offset, so the record has to be built before writeLocalHeader
    // appends anything.
    Written entry{std::string(name),
                  static_cast<std::uint16_t>(isAscii(name) ? 0 : flagUtf8),
                  method,
                  0,
                  dosDate1980,
                  crc32,
                  data.size(),
                  size,
                  out_.size(),
                  std::string(segmentLayout)};
    writeLocalHeader(entry);
    out_.append(data);
    entries_.push_back(std::move(entry));
    return {};
}

Status ZipWriter::copyEntry(std::string_view name, const ZipEntry& source, std::string_view compressedData) {
    // The headers repeat source.compressedSize, so data of another length would make them wrong
    // about where the entry ends.
    if (compressedData.size() != source.compressedSize) return makeError("zip: entry data does not match its size");
    // Sizes go into the headers, so no data descriptor follows the data.
    Written entry{std::string(name),     static_cast<std::uint16_t>(source.flags & ~flagDataDescriptor),
                  source.method,         source.modTime,
                  source.modDate,        source.crc32,
                  source.compressedSize, source.uncompressedSize,
                  out_.size(),           source.segmentLayout};
    // The new name may differ from the source's. The flag is added where needed but not removed if
    // the source had it.
    if (!isAscii(name)) entry.flags |= flagUtf8;
    writeLocalHeader(entry);
    out_.append(compressedData);
    entries_.push_back(std::move(entry));
    return {};
}

// The fields that the local and the central header hold alike, from the flags to the name length.
void ZipWriter::writeSharedFields(const Written& e, bool zip64) {
    put16(out_, e.flags);
    put16(out_, e.method);
    put16(out_, e.modTime);
    put16(out_, e.modDate);
    put32(out_, e.crc32);
    // Both sizes are saturated together, even if only one is large, because the ZIP64 field
    // carries both.
    put32(out_, zip64 ? max32 : e.compressedSize);
    put32(out_, zip64 ? max32 : e.uncompressedSize);
    put16(out_, e.name.size());
}

void ZipWriter::writeLocalHeader(const Written& e) {
    bool zip64 = needsZip64(e);
    put32(out_, localHeaderSignature);
    put16(out_, zip64 ? versionZip64 : versionDefault);
    writeSharedFields(e, zip64);
    // 20 is the ZIP64 field's 4-byte header and two 8-byte sizes; the offset is held only in the
    // central header.
    put16(out_, (zip64 ? 20 : 0) + segmentLayoutLength(e));
    out_.append(e.name);
    if (zip64) {
        put16(out_, zip64ExtraId);
        put16(out_, 16);
        put64(out_, e.uncompressedSize);
        put64(out_, e.compressedSize);
    }
    writeSegmentLayout(e);
}

void ZipWriter::writeSegmentLayout(const Written& e) {
    if (e.segmentLayout.empty()) return;
    put16(out_, segmentLayoutExtraId);
    put16(out_, e.segmentLayout.size());
    out_.append(e.segmentLayout);
}

void ZipWriter::writeCentralHeader(const Written& e) {
    bool zip64 = needsZip64(e);
    put32(out_, centralHeaderSignature);
    put16(out_, zip64 ? versionZip64 : versionDefault);  // made by: MS-DOS attributes
    put16(out_, zip64 ? versionZip64 : versionDefault);
    writeSharedFields(e, zip64);
    // 28 is the 4-byte header and three 8-byte values, in the order applyExtraFields reads them.
    put16(out_, (zip64 ? 28 : 0) + segmentLayoutLength(e));
    put16(out_, 0);  // comment
    put16(out_, 0);  // disk
    put16(out_, 0);  // internal attributes
    put32(out_, 0);  // external attributes
    put32(out_, zip64 ? max32 : e.localHeaderOffset);
    out_.append(e.name);
    if (zip64) {
        put16(out_, zip64ExtraId);
        put16(out_, 24);
        put64(out_, e.uncompressedSize);
        put64(out_, e.compressedSize);
        put64(out_, e.localHeaderOffset);
    }
    writeSegmentLayout(e);
}

std::string ZipWriter::finish() {
    std::uint64_t directoryOffset = out_.size();
    for (const Written& e : entries_) writeCentralHeader(e);
    std::uint64_t directorySize = out_.size() - directoryOffset;
    std::uint64_t count = entries_.size();
    // Decided apart from the entries: one may need ZIP64 for its uncompressed size while the
    // directory still fits the short fields.
    bool zip64 = options_.forceZip64 || count >= 0xFFFF || directoryOffset >= max32 || directorySize >= max32;
    if (zip64) {
        std::uint64_t recordOffset = out_.size();
        put32(out_, end64Signature);
        // The record's 56 bytes less the signature and this field, 12 bytes together.
        put64(out_, 44);  // size of the rest of this record
        put16(out_, versionZip64);
        put16(out_, versionZip64);
        put32(out_, 0);
        put32(out_, 0);
        put64(out_, count);
        put64(out_, count);
        put64(out_, directorySize);
        put64(out_, directoryOffset);
        // The locator must stand directly before the end record, because readEnd looks for it in
        // the 20 bytes there.
        put32(out_, end64LocatorSignature);
        put32(out_, 0);
        put64(out_, recordOffset);
        put32(out_, 1);
    }
    put32(out_, endSignature);
    put16(out_, 0);
    put16(out_, 0);
    put16(out_, zip64 ? 0xFFFF : count);
    put16(out_, zip64 ? 0xFFFF : count);
    put32(out_, zip64 ? max32 : directorySize);
    put32(out_, zip64 ? max32 : directoryOffset);
    put16(out_, 0);
    // Entries and output are emptied, so a later entry would start a new archive at offset 0.
    entries_.clear();
    std::string archive = std::move(out_);
    out_.clear();
    return archive;
}

}  // namespace tabulon::package
