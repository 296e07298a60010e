/*
 * Reads a ZIP archive from its back: the end record, or its ZIP64 form, gives the directory, and
 * each central header there gives one entry. An entry's data is found through its local header,
 * then copied or inflated and checked against the recorded size and CRC-32. Offsets, counts and
 * sizes from the archive are treated as claims, compared with the archive's bounds, the size limit
 * or the memory budget before they are relied on. readZipDirectory also refuses entries that share
 * bytes, so that inflating all of them costs no more than the archive's own data allows.
 */
#include "package/zip_reader.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <stop_token>
#include <thread>
#include <tuple>
#include <vector>

#include <libdeflate.h>

#include "memory/budget.hpp"
#include "memory/request_memory.hpp"
#include "package/byte_order.hpp"
#include "package/streaming_inflater.hpp"
#include "package/zip_format.hpp"

namespace tabulon::package {
namespace {

using namespace zip;

// Lengths of the records' fixed parts; names, extra fields and comments come on top.
constexpr std::size_t endLength = 22;
constexpr std::size_t end64Length = 56;
constexpr std::size_t end64LocatorLength = 20;
constexpr std::size_t centralHeaderLength = 46;
constexpr std::size_t localHeaderLength = 30;

Error notZip() { return makeError("zip: not a valid zip file"); }

struct Directory {
    std::uint64_t entryCount = 0;
    std::uint64_t size = 0;
    std::uint64_t offset = 0;
};

// Subtracts instead of adding, so that a huge length cannot wrap. In a 100-byte archive, offset 90
// with length 2^64-1 would sum to 89, but here the length is compared with the 10 bytes left.
bool fits(std::string_view bytes, std::uint64_t offset, std::uint64_t length) {
    return offset <= bytes.size() && length <= bytes.size() - offset;
}

// The last end record whose comment fits the file.
std::optional<std::size_t> findEndRecord(std::string_view archive) {
    if (archive.size() < endLength) return std::nullopt;
    // The comment length is a 16-bit field, so the record starts at most 22 + 65,535 bytes before
    // the end. In an archive of 100,000 bytes the search runs from 99,978 back to 34,443.
    std::size_t lowest = archive.size() > endLength + 0xFFFF ? archive.size() - endLength - 0xFFFF : 0;
    for (std::size_t at = archive.size() - endLength + 1; at-- > lowest;) {
        if (le32(archive, at) != endSignature) continue;
        // The signature may also turn up inside other bytes, so the comment length must fit as
        // well. Bytes left over after the comment are accepted.
        if (at + endLength + le16(archive, at + 20) <= archive.size()) return at;
    }
    return std::nullopt;
}

// The caller has already found the locator's signature in the 20 bytes before endAt, so only the
// record it points at needs checking.
Result<Directory> readZip64End(std::string_view archive, std::size_t endAt) {
    std::size_t locatorAt = endAt - end64LocatorLength;
    std::uint64_t recordAt = le64(archive, locatorAt + 8);
    if (!fits(archive, recordAt, end64Length) || le32(archive, recordAt) != end64Signature) return notZip();
    return Directory{le64(archive, recordAt + 32), le64(archive, recordAt + 40), le64(archive, recordAt + 48)};
}

Result<Directory> readEnd(std::string_view archive) {
    auto endAt = findEndRecord(archive);
    if (!endAt) return notZip();
    Directory dir{le16(archive, *endAt + 10), le32(archive, *endAt + 12), le32(archive, *endAt + 16)};
    // A ZIP64 record replaces all three values, whether or not the short ones are saturated.
    if (*endAt >= end64LocatorLength && le32(archive, *endAt - end64LocatorLength) == end64LocatorSignature) {
        auto dir64 = readZip64End(archive, *endAt);
        RETURN_IF_ERROR(dir64);
        dir = *dir64;
    }
    if (!fits(archive, dir.offset, dir.size)) return notZip();
    // Each record takes at least the fixed header; a larger count is a lie about the directory.
    if (dir.entryCount > dir.size / centralHeaderLength) return notZip();
    // The count is now bounded by the directory's real bytes, so readZipDirectory can reserve room
    // by it: 1,000 bytes allow at most 21 entries.
    return dir;
}

// Widens the 32-bit fields that are saturated from the ZIP64 extra field, in its fixed order, and
// keeps the payload of our own segment layout.
Status applyExtraFields(std::string_view extra, ZipEntry& entry) {
    // Noted before anything is widened, because these flags decide which values the ZIP64 field
    // holds. A saturated value with no ZIP64 field beside it stays as it is.
    bool needUncompressed = entry.uncompressedSize == 0xFFFFFFFF;
    bool needCompressed = entry.compressedSize == 0xFFFFFFFF;
    bool needOffset = entry.localHeaderOffset == 0xFFFFFFFF;
    bool widened = false;
    for (std::size_t at = 0; at + 4 <= extra.size();) {
        std::uint16_t id = le16(extra, at);
        std::size_t length = le16(extra, at + 2);
        at += 4;
        // A field that runs past the end stops the walk without an error; what was read before it
        // is kept.
        if (length > extra.size() - at) break;
        if (id == segmentLayoutExtraId) entry.segmentLayout.assign(extra.substr(at, length));
        // Only the first ZIP64 field counts, as a second would overwrite the widened values. Of
        // several segment layouts the last one stays.
        if (id == zip64ExtraId && !widened) {
            widened = true;
            std::string_view field = extra.substr(at, length);
            std::size_t pos = 0;
            // The field holds only the values that were saturated, packed without gaps. If the
            // offset alone was, it is the first 8 bytes. A wanted value that is missing makes the
            // archive invalid.
            auto take = [&](std::uint64_t& target, bool wanted) {
                if (!wanted) return true;
                if (pos + 8 > field.size()) return false;
                target = le64(field, pos);
                pos += 8;
                return true;
            };
            if (!take(entry.uncompressedSize, needUncompressed) || !take(entry.compressedSize, needCompressed) ||
                !take(entry.localHeaderOffset, needOffset))
                return notZip();
        }
        at += length;
    }
    return {};
}

// Reads the record at `at` and moves `at` to the next one, only on success. `end` is the
// directory's end, which neither the fixed part nor the variable one may cross.
Result<ZipEntry> readCentralHeader(std::string_view archive, std::size_t& at, std::uint64_t end) {
    if (at + centralHeaderLength > end || le32(archive, at) != centralHeaderSignature) return notZip();
    ZipEntry entry;
    entry.flags = le16(archive, at + 8);
    entry.method = le16(archive, at + 10);
    entry.modTime = le16(archive, at + 12);
    entry.modDate = le16(archive, at + 14);
    entry.crc32 = le32(archive, at + 16);
    entry.compressedSize = le32(archive, at + 20);
    entry.uncompressedSize = le32(archive, at + 24);
    std::size_t nameLength = le16(archive, at + 28);
    std::size_t extraLength = le16(archive, at + 30);
    std::size_t commentLength = le16(archive, at + 32);
    entry.localHeaderOffset = le32(archive, at + 42);
    std::size_t variable = nameLength + extraLength + commentLength;
    if (at + centralHeaderLength + variable > end) return notZip();
    entry.name.assign(archive.substr(at + centralHeaderLength, nameLength));
    std::replace(entry.name.begin(), entry.name.end(), '\\', '/');
    if (Status s = applyExtraFields(archive.substr(at + centralHeaderLength + nameLength, extraLength), entry); !s)
        return Error{s.error()};
    at += centralHeaderLength + variable;
    return entry;
}

Status checkSize(std::size_t actual, const ZipEntry& entry) {
    if (actual != entry.uncompressedSize) return makeError("zip: uncompressed size does not match the directory");
    return {};
}

// Makes the pages of a large output present ahead of the inflater, a step at a time, and stops
// with it: junk that fails in its first kilobytes leaves no more behind than a step or two.
class PagesAhead {
public:
    PagesAhead(char* begin, std::size_t size) {
        constexpr std::size_t helped = std::size_t{16} << 20;
        if (size < helped) return;
        thread_ = std::jthread([begin, size](const std::stop_token& stop) {
            constexpr std::size_t step = std::size_t{4} << 20;
            for (std::size_t at = 0; at < size && !stop.stop_requested(); at += step)
                memory::makePresent(begin + at, std::min(step, size - at));
        });
    }

private:
    // Destroying a jthread requests a stop and joins, so the buffer must outlive this object.
    std::jthread thread_;
};

// Inflates in one libdeflate call unless the declared size is both implausible and more than the
// request has room for. For 1,000 compressed bytes up to 1,033,032 is possible and up to 32,032
// plausible; a claim of 1,000,000 then goes through StreamingInflater if the room left is smaller
// than that.
Result<PartBytes> inflate(std::string_view compressed, const ZipEntry& entry) {
    if (entry.uncompressedSize > (entry.compressedSize + 1) * maxDeflateRatio) return makeError("flate: corrupt input");
    auto size = static_cast<std::size_t>(entry.uncompressedSize);
    // A size past the whole budget fails either way: true, it cannot fit; a lie, it cannot match.
    RETURN_IF_ERROR(memory::fitsBudget(size, "inflating"));
    // The declared size is only a claim. Beyond a plausible ratio its pages stay untouched, and
    // so cost nothing, until the data really inflates into them; they are charged after. A claim
    // the request could not hold if it were true is inflated a piece at a time instead, its room
    // reserved before it grows: junk fails within its first kilobytes, a true claim at the share.
    const auto expected = static_cast<std::size_t>(plausibleInflatedSize(entry));
    if (size > expected && size > memory::roomLeftForRequest()) {
        memory::GrowthCharge charge("inflating", 0, size);
        StreamingInflater inflater(compressed, entry);
        inflater.chargeGrowth(charge);
        // Asking for the largest size runs to the stream's end, so success means that size and
        // CRC-32 have been checked.
        RETURN_IF_ERROR(inflater.inflateTo(std::numeric_limits<std::size_t>::max()));
        return PartBytes(std::move(inflater).take());
    }
    RETURN_IF_ERROR(memory::reserveForRequest(expected, "inflating"));
    PartBytes out = PartBytes::forOverwrite(size);
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    if (!d) return makeError("zip: out of memory");
    std::size_t produced = 0;
    libdeflate_result r = LIBDEFLATE_SUCCESS;
    {
        // The inner scope joins the helper before `out` can be returned or dropped. It gets the
        // expected size, not the declared one, to leave the doubtful pages untouched.
        const PagesAhead helper(out.data(), expected);
        // Output longer than `size` comes back as insufficient space. Shorter output counts as
        // success because `produced` is passed, so checkSize has to catch it.
        r = libdeflate_deflate_decompress(d, compressed.data(), compressed.size(), out.data(), size, &produced);
    }
    libdeflate_free_decompressor(d);
    if (r == LIBDEFLATE_INSUFFICIENT_SPACE) return makeError("zip: uncompressed size does not match the directory");
    if (r != LIBDEFLATE_SUCCESS) return makeError("flate: corrupt input");
    if (Status s = checkSize(produced, entry); !s) return Error{s.error()};
    if (size > expected) RETURN_IF_ERROR(memory::reserveForRequest(size - expected, "inflating"));
    return out;
}

// Two entries may not share bytes: a package that points many names at one stream would cost
// that stream's inflating once for each. Entries that cannot be read are left to fail when asked.
Status checkNoOverlap(std::string_view archive, const std::vector<ZipEntry>& entries) {
    // From the entry's local header to the end of its compressed data, as offsets in the archive.
    struct Span {
        std::uint64_t begin;
        std::uint64_t end;
        std::size_t index;
    };
    std::vector<Span> spans;
    spans.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        auto data = rawEntryData(archive, entries[i]);
        if (!data) continue;
        auto end = static_cast<std::uint64_t>(data->data() + data->size() - archive.data());
        spans.push_back(Span{entries[i].localHeaderOffset, end, i});
    }
    // Equal offsets are ordered by index, so the same archive gives the same error text each time.
    std::sort(spans.begin(), spans.end(),
              [](const Span& a, const Span& b) { return std::tie(a.begin, a.index) < std::tie(b.begin, b.index); });
    // With the spans sorted by their start, comparing each with the furthest end so far is enough.
    // Spans 0 to 100 and 100 to 180 only touch and pass; one starting at 150 then fails, since 150
    // is below 180.
    const Span* furthest = nullptr;
    for (const Span& span : spans) {
        if (furthest && span.begin < furthest->end) {
            auto [first, second] = std::minmax(furthest->index, span.index);
            return makeError("zip: entries overlap: " + entries[first].name + " and " + entries[second].name);
        }
        if (!furthest || span.end > furthest->end) furthest = &span;
    }
    return {};
}

}  // namespace

Result<std::vector<ZipEntry>> readZipDirectory(std::string_view archive) {
    auto dir = readEnd(archive);
    RETURN_IF_ERROR(dir);
    std::vector<ZipEntry> entries;
    entries.reserve(dir->entryCount);
    std::size_t at = dir->offset;
    std::uint64_t end = dir->offset + dir->size;
    std::uint64_t total = 0;
    for (std::uint64_t i = 0; i < dir->entryCount; ++i) {
        auto entry = readCentralHeader(archive, at, end);
        RETURN_IF_ERROR(entry);
        // Each size is cut to one past the limit before it is added, so the sum cannot wrap and an
        // oversized entry still exceeds the limit.
        total += std::min<std::uint64_t>(entry->uncompressedSize, maxUnzipSize + 1);
        if (total > maxUnzipSize) return makeError("unzip size exceeds the 16777216000 bytes limit");
        entries.push_back(std::move(*entry));
    }
    RETURN_IF_ERROR(checkNoOverlap(archive, entries));
    return entries;
}

// The result is a view into `archive` and lives no longer than its bytes.
Result<std::string_view> rawEntryData(std::string_view archive, const ZipEntry& entry) {
    std::uint64_t at = entry.localHeaderOffset;
    if (!fits(archive, at, localHeaderLength) || le32(archive, at) != localHeaderSignature)
        return makeError("zip: not a valid zip file");
    // The local header has its own name and extra lengths, which may differ from the central ones,
    // so the data's start comes from here. With a 19-byte name and no extra field it lies 49 bytes
    // past the header's start.
    std::uint64_t dataAt = at + localHeaderLength + le16(archive, at + 26) + le16(archive, at + 28);
    if (!fits(archive, dataAt, entry.compressedSize)) return makeError("zip: entry data lies outside the archive");
    return archive.substr(dataAt, entry.compressedSize);
}

// Encryption is refused here alone; decodeEntryData does not look at the flag.
Result<PartBytes> readZipEntry(std::string_view archive, const ZipEntry& entry) {
    if (entry.flags & flagEncrypted) return makeError("zip: encrypted entries are not supported");
    auto raw = rawEntryData(archive, entry);
    RETURN_IF_ERROR(raw);
    return decodeEntryData(*raw, entry);
}

// `raw` must be this entry's own compressed bytes, because inflate() takes its limits from
// entry.compressedSize and not from the length of `raw`.
Result<PartBytes> decodeEntryData(std::string_view raw, const ZipEntry& entry) {
    Result<PartBytes> content = PartBytes();
    if (entry.method == zipMethodStored) {
        if (Status s = checkSize(raw.size(), entry); !s) return Error{s.error()};
        content = PartBytes(std::string(raw));
    } else if (entry.method == zipMethodDeflated) {
        content = inflate(raw, entry);
        RETURN_IF_ERROR(content);
    } else {
        return makeError("zip: unsupported compression algorithm");
    }
    std::string_view bytes = content->view();
    if (libdeflate_crc32(0, bytes.data(), bytes.size()) != entry.crc32) return makeError("zip: checksum error");
    return content;
}

}  // namespace tabulon::package
