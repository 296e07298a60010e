#pragma once
// A part deflated in independent segments, so that a later save can put a new head before the
// unchanged compressed middle and new text after it without deflating the middle again. Readers
// see one ordinary deflate stream: every segment but the last ends on a full flush (byte-aligned,
// no back-reference across it), the last ends the stream.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "result.hpp"

namespace tabulon::package {

// Where the segments lie, compressed and inflated; kept with the ZIP entry as a private extra
// field (id segmentLayoutExtraId) that other readers skip.
struct SegmentLayout {
    std::uint64_t headCompressed = 0, headSize = 0;
    std::uint64_t middleCompressed = 0, middleSize = 0;
    std::uint32_t middleCrc32 = 0;
    std::uint64_t tailCompressed = 0, tailSize = 0;

    std::uint64_t compressed() const { return headCompressed + middleCompressed + tailCompressed; }
    std::uint64_t size() const { return headSize + middleSize + tailSize; }
    bool operator==(const SegmentLayout&) const = default;
};

// The extra field's payload: a version byte, then the fields little-endian in declaration order.
std::string encodeSegmentLayout(const SegmentLayout& layout);
// None for a payload of another length or version.
std::optional<SegmentLayout> decodeSegmentLayout(std::string_view payload);

// A part's bytes deflated before the archive is written.
struct DeflatedPart {
    std::string compressed;
    std::uint32_t crc32 = 0;  // of the whole inflated text
    std::uint64_t size = 0;   // inflated
};

struct SegmentedPart : DeflatedPart {
    SegmentLayout layout;
};

// One segment deflated from a fresh raw stream at a zlib level: ended by a full flush, or by the
// stream's end when `last`. Segments joined in order read as one stream.
Result<std::string> deflateSegment(std::string_view text, bool last, int level);

// Deflates the text head + middle + tail; the middle in pieces on two threads.
Result<SegmentedPart> deflateSegmented(std::string_view head, std::string_view middle, std::string_view tail);

// The text newHead + (the old middle) + added + tail from an earlier part's compressed bytes and
// layout, deflating only the new head, the added text and the tail. The caller has made sure that
// the layout describes those bytes.
Result<SegmentedPart> appendSegmented(std::string_view oldCompressed, const SegmentLayout& old,
                                      std::string_view newHead, std::string_view added, std::string_view tail);

// Whether the layout's middle inflates on its own (no reference into the head) to exactly these
// bytes with the recorded CRC-32, and head and tail to theirs: what a layout read from a file
// must show before a save trusts it.
bool segmentsMatch(std::string_view compressed, const SegmentLayout& layout, std::string_view head,
                   std::string_view middle, std::string_view tail);

}  // namespace tabulon::package
