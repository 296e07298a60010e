/*
 * Opens a compound document held in memory and copies single streams out of it. Parsing runs in a
 * fixed order, since the header gives the sector size and starting points, the allocation table
 * (fat_) is needed to follow the directory, and the directory's root entry locates the mini
 * stream. Large streams are then read from file sectors through fat_, small ones from 64-byte
 * pieces of miniStream_ through miniFat_. The object keeps only a view of the input, so those
 * bytes must outlive it, while returned streams own their data.
 */
#include "package/cfb.hpp"

#include <algorithm>

#include "package/byte_order.hpp"

namespace tabulon::package {
namespace {

constexpr std::uint32_t endOfChain = 0xFFFFFFFE;
// Larger values are markers such as endOfChain, not sector numbers.
constexpr std::uint32_t maxRegularSector = 0xFFFFFFFA;
constexpr std::uint32_t noStream = 0xFFFFFFFF;
constexpr std::size_t headerLength = 512;
// Table-sector numbers kept in the header itself: from offset 76, 109 entries of 4 bytes end
// exactly at 512.
constexpr std::size_t headerDifatCount = 109;
constexpr std::size_t directoryEntryLength = 128;
constexpr std::uint8_t typeStream = 2;
constexpr std::uint8_t typeRoot = 5;

Error damaged() { return makeError("compound document: damaged"); }

// Folds ASCII letters only; other characters must match exactly.
char16_t upperUtf16(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - u'a' + u'A') : c; }

bool namesEqual(const std::u16string& a, std::string_view ascii) {
    if (a.size() != ascii.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (upperUtf16(a[i]) != upperUtf16(static_cast<unsigned char>(ascii[i]))) return false;
    return true;
}

}  // namespace

bool startsWithCompoundFileSignature(std::string_view bytes) { return bytes.starts_with(compoundFileSignature); }

Result<CompoundFile> CompoundFile::parse(std::string_view bytes) {
    CompoundFile file(bytes);
    if (Status s = file.readHeader(); !s) return Error{s.error()};
    if (Status s = file.readFat(); !s) return Error{s.error()};
    if (Status s = file.readDirectory(); !s) return Error{s.error()};
    if (Status s = file.readMiniStream(); !s) return Error{s.error()};
    return file;
}

Status CompoundFile::readHeader() {
    // The length check comes first because the le16 and le32 reads below do not check bounds.
    if (bytes_.size() < headerLength || !startsWithCompoundFileSignature(bytes_)) return damaged();
    std::uint16_t major = le16(bytes_, 26);
    std::uint16_t shift = le16(bytes_, 30);
    if (le16(bytes_, 28) != 0xFFFE) return damaged();
    // Only two pairs are accepted: version 3 with 512-byte sectors (1 << 9) and version 4 with
    // 4096-byte ones (1 << 12). Later divisions by sectorSize_ rely on this.
    if (!((major == 3 && shift == 9) || (major == 4 && shift == 12))) return damaged();
    sectorSize_ = 1u << shift;
    // The mini sector size is stored as a shift too: 1 << 6 is 64.
    if (le16(bytes_, 32) != 6) return damaged();
    miniSectorSize_ = 64;
    fatSectorCount_ = le32(bytes_, 44);
    firstDirectorySector_ = le32(bytes_, 48);
    miniStreamCutoff_ = le32(bytes_, 56);
    firstMiniFatSector_ = le32(bytes_, 60);
    miniFatSectorCount_ = le32(bytes_, 64);
    firstDifatSector_ = le32(bytes_, 68);
    difatSectorCount_ = le32(bytes_, 72);
    // Bounds both counts by what the file can hold before they drive loops and a reserve.
    // sectorCount needs sectorSize_, so this cannot move above its assignment.
    if (fatSectorCount_ > sectorCount() || difatSectorCount_ > sectorCount()) return damaged();
    for (std::size_t i = 0; i < headerDifatCount; ++i) headerDifat_.push_back(le32(bytes_, 76 + 4 * i));
    return {};
}

// The header fills one sector's space and is not counted; a partial last sector is. With 512-byte
// sectors, 1300 bytes give 1299 / 512 = 2.
std::size_t CompoundFile::sectorCount() const {
    return bytes_.size() <= sectorSize_ ? 0 : (bytes_.size() - sectorSize_ + sectorSize_ - 1) / sectorSize_;
}

// A sector may be cut short at the end of the file; the missing tail reads as absent.
std::string_view CompoundFile::sector(std::uint32_t index) const {
    // Sector 0 starts right after the header's sector, hence the + 1. The 64-bit sum keeps an
    // index near the 32-bit limit from wrapping round to the header.
    std::uint64_t offset = (static_cast<std::uint64_t>(index) + 1) * sectorSize_;
    if (offset >= bytes_.size()) return {};
    return bytes_.substr(offset, sectorSize_);
}

// Collects the numbers of the table's sectors, from the header and then from the DIFAT sectors,
// and joins their contents in that order. As a result fat_[s] is the sector that follows s.
Status CompoundFile::readFat() {
    std::vector<std::uint32_t> fatSectors;
    for (std::uint32_t s : headerDifat_)
        if (fatSectors.size() < fatSectorCount_ && s <= maxRegularSector) fatSectors.push_back(s);
    std::uint32_t next = firstDifatSector_;
    // The last entry of a DIFAT sector links to the next one, leaving 127 table-sector numbers in
    // 512 bytes.
    std::size_t perDifat = sectorSize_ / 4 - 1;
    // The count bounds the walk, so links that form a cycle still end.
    for (std::uint32_t n = 0; n < difatSectorCount_ && next <= maxRegularSector; ++n) {
        std::string_view block = sector(next);
        if (block.size() != sectorSize_) return damaged();
        for (std::size_t i = 0; i < perDifat && fatSectors.size() < fatSectorCount_; ++i) {
            std::uint32_t s = le32(block, 4 * i);
            if (s <= maxRegularSector) fatSectors.push_back(s);
        }
        next = le32(block, 4 * perDifat);
    }
    if (fatSectors.size() != fatSectorCount_) return damaged();
    fat_.reserve(fatSectors.size() * (sectorSize_ / 4));
    for (std::uint32_t s : fatSectors) {
        std::string_view block = sector(s);
        if (block.size() != sectorSize_) return damaged();
        for (std::size_t i = 0; i < sectorSize_ / 4; ++i) fat_.push_back(le32(block, 4 * i));
    }
    return {};
}

// Follows a chain through an allocation table; a cycle or a chain longer than `limit` links fails.
Result<std::vector<std::uint32_t>> CompoundFile::chain(const std::vector<std::uint32_t>& table, std::uint32_t start,
                                                       std::size_t limit) const {
    std::vector<std::uint32_t> out;
    // A start of endOfChain gives an empty chain, not an error, which suits an empty stream.
    for (std::uint32_t s = start; s != endOfChain;) {
        // A cycle is caught when the output reaches `limit`. The check against the table size must
        // precede the lookup of table[s].
        if (s >= table.size() || out.size() >= limit) return damaged();
        out.push_back(s);
        s = table[s];
    }
    return out;
}

Result<std::string> CompoundFile::readChain(std::uint32_t start, std::uint64_t size) const {
    auto sectors = chain(fat_, start, std::min<std::size_t>(sectorCount(), fat_.size()));
    RETURN_IF_ERROR(sectors);
    // Checked before the reserve, so that a false size in the directory cannot ask for more memory
    // than the chain's sectors justify.
    if (size > static_cast<std::uint64_t>(sectors->size()) * sectorSize_) return damaged();
    std::string out;
    out.reserve(size);
    for (std::uint32_t s : *sectors) {
        if (out.size() >= size) break;
        std::string_view block = sector(s);
        // The final sector gives only the remainder: 1000 bytes take 512 and then 488. A sector
        // cut short by the end of the file is accepted if it still holds that many.
        std::size_t want = std::min<std::uint64_t>(sectorSize_, size - out.size());
        if (block.size() < want) return damaged();
        out.append(block.substr(0, want));
    }
    return out;
}

// Works like readChain, but sector numbers are offsets into miniStream_ in units of 64 bytes, so
// readMiniStream must have run.
Result<std::string> CompoundFile::readMiniChain(std::uint32_t start, std::uint64_t size) const {
    auto sectors = chain(miniFat_, start, miniStream_.size() / miniSectorSize_);
    RETURN_IF_ERROR(sectors);
    if (size > static_cast<std::uint64_t>(sectors->size()) * miniSectorSize_) return damaged();
    std::string out;
    out.reserve(size);
    for (std::uint32_t s : *sectors) {
        if (out.size() >= size) break;
        std::uint64_t offset = static_cast<std::uint64_t>(s) * miniSectorSize_;
        if (offset + miniSectorSize_ > miniStream_.size()) return damaged();
        std::size_t want = std::min<std::uint64_t>(miniSectorSize_, size - out.size());
        out.append(miniStream_, offset, want);
    }
    return out;
}

Status CompoundFile::readDirectory() {
    auto sectors = chain(fat_, firstDirectorySector_, std::min<std::size_t>(sectorCount(), fat_.size()));
    if (!sectors) return Error{sectors.error()};
    for (std::uint32_t s : *sectors) {
        std::string_view block = sector(s);
        if (block.size() != sectorSize_) return damaged();
        for (std::size_t at = 0; at + directoryEntryLength <= block.size(); at += directoryEntryLength) {
            DirectoryEntry e;
            // The length field counts bytes, and the name area holds 64, or 32 UTF-16 units.
            // Clamping keeps the loop inside the name area.
            std::size_t nameBytes = std::min<std::size_t>(le16(block, at + 64), 64);
            for (std::size_t i = 0; i + 2 <= nameBytes; i += 2) {
                char16_t c = le16(block, at + i);
                if (c == 0) break;
                e.name.push_back(c);
            }
            e.type = static_cast<std::uint8_t>(block[at + 66]);
            e.left = le32(block, at + 68);
            e.right = le32(block, at + 72);
            e.child = le32(block, at + 76);
            e.startSector = le32(block, at + 116);
            // With 512-byte sectors only the low 32 bits of the size are used.
            e.size = sectorSize_ == 512 ? le32(block, at + 120) : le64(block, at + 120);
            // Unused slots are stored as well, because left, right and child are indexes into this
            // vector; skipping one would shift the entries after it.
            directory_.push_back(std::move(e));
        }
    }
    // readMiniStream and stream use directory_[0] without a check and depend on this one.
    if (directory_.empty() || directory_[0].type != typeRoot) return damaged();
    return {};
}

Status CompoundFile::readMiniStream() {
    const DirectoryEntry& root = directory_[0];
    // Without a mini stream both mini tables stay empty, and a nonempty stream below the cutoff
    // then fails as damaged.
    if (root.size == 0) return {};
    auto miniFatSectors = chain(fat_, firstMiniFatSector_, std::min<std::size_t>(sectorCount(), fat_.size()));
    if (!miniFatSectors) return Error{miniFatSectors.error()};
    for (std::uint32_t s : *miniFatSectors) {
        std::string_view block = sector(s);
        if (block.size() != sectorSize_) return damaged();
        for (std::size_t i = 0; i < sectorSize_ / 4; ++i) miniFat_.push_back(le32(block, 4 * i));
    }
    // The mini stream is itself stored in regular sectors, and the root entry's start and size
    // describe it.
    auto stream = readChain(root.startSector, root.size);
    if (!stream) return Error{stream.error()};
    miniStream_ = std::move(*stream);
    return {};
}

Result<std::string> CompoundFile::stream(std::string_view name) const {
    // The root's children form a tree through left and right siblings; visit each entry at most once.
    std::vector<std::uint32_t> pending{directory_[0].child};
    std::vector<bool> seen(directory_.size(), false);
    while (!pending.empty()) {
        std::uint32_t id = pending.back();
        pending.pop_back();
        // Links come from the file, so absent, out-of-range and repeated ones are skipped instead
        // of failing the search. Marking entries as seen guarantees that a looped tree ends.
        if (id == noStream || id >= directory_.size() || seen[id]) continue;
        seen[id] = true;
        const DirectoryEntry& e = directory_[id];
        if (e.type == typeStream && namesEqual(e.name, name)) {
            // The size alone decides where the data lies: with a cutoff of 4096, 4095 bytes are in
            // the mini stream and 4096 in regular sectors.
            if (e.size < miniStreamCutoff_) return readMiniChain(e.startSector, e.size);
            return readChain(e.startSector, e.size);
        }
        // Both siblings are followed whatever the name, so the search does not depend on the
        // tree's sort order. An entry's child is not followed, which keeps streams inside nested
        // storages out of reach.
        pending.push_back(e.left);
        pending.push_back(e.right);
    }
    return makeError("compound document: no stream " + std::string(name));
}

}  // namespace tabulon::package
