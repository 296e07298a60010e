/*
 * Deflates a part as head, middle and tail segments that together form one raw deflate stream, so
 * that a later save can replace the ends and extend the middle while copying the old middle's
 * compressed bytes. deflateSegmented makes such a part from plain text and appendSegmented makes
 * one from an earlier part. Both deflate new middle text in pieces, on two threads when there are
 * several, and pass it to join, which deflates the ends and combines the checksums. The layout
 * carries the sizes and the middle's CRC from one save to the next, and segmentsMatch tests
 * compressed bytes against it and the expected text.
 */
#include "package/segmented_deflate.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <future>
#include <vector>

#include <libdeflate.h>

#include "package/byte_order.hpp"

namespace tabulon::package {
namespace {

constexpr std::uint8_t layoutVersion = 1;
// The version byte, six 64-bit sizes and one 32-bit CRC: 53 bytes.
constexpr std::size_t layoutPayloadSize = 1 + 6 * 8 + 4;

// Chosen by bench/small-write: at level 2 and 1 MiB pieces on two threads the bench workbook's
// shared strings deflated in 55-120 ms against 74-94 ms for libdeflate's level 5 on one (on a
// busy machine), to a fifth more bytes: 1.5% of the file. Higher levels took longer still.
constexpr int segmentLevel = 2;
constexpr std::size_t pieceSize = std::size_t{1} << 20;
// zlib counts available input in a uInt, so longer text is fed to deflate in chunks of this size.
constexpr uInt maxChunk = 1u << 30;

std::uint32_t crcOf(std::string_view text) { return libdeflate_crc32(0, text.data(), text.size()); }

// Gives the CRC of two texts laid end to end without reading either. An empty second text, with
// CRC 0 and size 0, leaves the first CRC as it is.
std::uint32_t joinCrc(std::uint32_t first, std::uint32_t second, std::uint64_t secondSize) {
    return static_cast<std::uint32_t>(crc32_combine(first, second, static_cast<z_off_t>(secondSize)));
}

// Whether the segments tile exactly that many compressed bytes; sums of forged sizes may wrap.
bool tiles(const SegmentLayout& l, std::size_t compressed) {
    // Each size is compared with what the earlier ones leave, so no subtraction goes below zero.
    return l.headCompressed <= compressed && l.middleCompressed <= compressed - l.headCompressed &&
           l.tailCompressed == compressed - l.headCompressed - l.middleCompressed;
}

}  // namespace

Result<std::string> deflateSegment(std::string_view text, bool last, int level) {
    z_stream stream{};
    // Negative window bits select raw deflate, without a header or trailer that would stand
    // between joined segments.
    if (deflateInit2(&stream, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return makeError("zip: cannot create the compressor");
    // Out through a small buffer: room for the bound would be as large as the text, and touched.
    std::string out;
    std::array<char, std::size_t{1} << 16> buffer;
    std::size_t fed = 0;
    int status = Z_OK;
    for (;;) {
        if (stream.avail_in == 0 && fed < text.size()) {
            const std::size_t chunk = std::min<std::size_t>(text.size() - fed, maxChunk);
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data() + fed));
            stream.avail_in = static_cast<uInt>(chunk);
            fed += chunk;
        }
        // The flush is asked for only after earlier calls have consumed all the text. A full flush
        // ends on a byte boundary and forgets the history, so a segment deflated separately can
        // follow; only the last one closes the stream.
        const bool fedAll = fed == text.size() && stream.avail_in == 0;
        const int flush = fedAll ? (last ? Z_FINISH : Z_FULL_FLUSH) : Z_NO_FLUSH;
        stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
        stream.avail_out = static_cast<uInt>(buffer.size());
        status = deflate(&stream, flush);
        out.append(buffer.data(), buffer.size() - stream.avail_out);
        // A flush is complete once it leaves room; the end reports itself.
        if (status != Z_OK || (flush == Z_FULL_FLUSH && stream.avail_out != 0)) break;
    }
    deflateEnd(&stream);
    if (status != (last ? Z_STREAM_END : Z_OK)) return makeError("zip: compression failed");
    return out;
}

namespace {

struct Piece {
    std::string compressed;
    std::uint32_t crc32 = 0;
};

// The middle in pieces of pieceSize, half of them on a second thread.
Result<Piece> deflateMiddle(std::string_view middle) {
    std::vector<std::string_view> pieces;
    for (std::size_t at = 0; at < middle.size(); at += pieceSize) pieces.push_back(middle.substr(at, pieceSize));
    // An empty middle still becomes one empty piece, so the loops below need no special case.
    if (pieces.empty()) pieces.emplace_back();
    std::vector<Result<std::string>> done(pieces.size(), std::string());
    // Each run writes only its own slots of done, which has its full size beforehand, so no lock
    // is needed. A middle of 2.5 MiB makes three pieces: 0 and 2 run here, 1 on the other thread.
    auto run = [&](std::size_t from, std::size_t step) {
        for (std::size_t i = from; i < pieces.size(); i += step)
            done[i] = deflateSegment(pieces[i], false, segmentLevel);
    };
    if (pieces.size() > 1) {
        std::future<void> other = std::async(std::launch::async, run, 1, 2);
        run(0, 2);
        // Must come before done is read: it waits for the other thread and rethrows what that
        // threw.
        other.get();
    } else {
        run(0, 1);
    }
    Piece piece;
    std::size_t bytes = 0;
    for (Result<std::string>& d : done) {
        RETURN_IF_ERROR(d);
        bytes += d->size();
    }
    piece.compressed.reserve(bytes);
    for (const Result<std::string>& d : done) piece.compressed += *d;
    piece.crc32 = crcOf(middle);
    return piece;
}

// Head + middle + tail, the middle given deflated in two pieces (either may be empty).
struct Middle {
    // Views only: the archive's bytes or the Piece they point into must live until join returns.
    std::string_view first, second;
    std::uint32_t crc32 = 0;
    std::uint64_t size = 0;
};

Result<SegmentedPart> join(std::string_view head, const Middle& middle, std::string_view tail) {
    // The head is flushed and the tail finished, even when they are empty, so the joined stream
    // ends exactly once, at its end.
    Result<std::string> headBytes = deflateSegment(head, false, segmentLevel);
    RETURN_IF_ERROR(headBytes);
    Result<std::string> tailBytes = deflateSegment(tail, true, segmentLevel);
    RETURN_IF_ERROR(tailBytes);
    SegmentedPart part;
    part.layout = {headBytes->size(), head.size(),  middle.first.size() + middle.second.size(),
                   middle.size,       middle.crc32, tailBytes->size(),
                   tail.size()};
    part.compressed.reserve(part.layout.compressed());
    part.compressed += *headBytes;
    part.compressed += middle.first;
    part.compressed += middle.second;
    part.compressed += *tailBytes;
    // Combined from left to right, each step taking the plain size of the text it adds. The middle
    // is not read again, which matters when its old part exists here only in compressed form.
    part.crc32 = joinCrc(joinCrc(crcOf(head), middle.crc32, middle.size), crcOf(tail), tail.size());
    part.size = part.layout.size();
    return part;
}

// Inflates one segment from a fresh stream and compares it with the expected bytes as it goes.
bool inflatesTo(std::string_view compressed, std::string_view expected, bool last) {
    // A fresh stream has no history, so a segment that refers back to bytes before its own start
    // fails to inflate. That independence is what lets the middle be kept when the head changes.
    z_stream stream{};
    if (inflateInit2(&stream, -15) != Z_OK) return false;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    stream.avail_in = static_cast<uInt>(compressed.size());
    std::vector<char> buffer(std::size_t{1} << 18);
    std::size_t compared = 0;
    // Input of maxChunk bytes or more is refused, as it is given to zlib in one go.
    bool same = compressed.size() < maxChunk;
    int status = Z_OK;
    while (same) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
        stream.avail_out = static_cast<uInt>(buffer.size());
        status = inflate(&stream, Z_SYNC_FLUSH);
        const std::size_t produced = buffer.size() - stream.avail_out;
        // The subtraction cannot wrap: a piece that overruns the expected text clears same, which
        // ends the loop.
        if (produced > expected.size() - compared ||
            expected.compare(compared, produced, std::string_view(buffer.data(), produced)) != 0)
            same = false;
        compared += produced;
        if (status != Z_OK || (stream.avail_in == 0 && produced == 0)) break;
    }
    inflateEnd(&stream);
    // Z_BUF_ERROR only says that no progress was possible once the input ran out.
    const bool ended = status == Z_STREAM_END;
    const bool failed = !ended && status != Z_OK && status != Z_BUF_ERROR;
    // Only the tail may end the stream: an end inside the head or middle would cut off what
    // follows. Unread input or missing text also counts as a mismatch.
    return same && !failed && ended == last && stream.avail_in == 0 && compared == expected.size();
}

}  // namespace

std::string encodeSegmentLayout(const SegmentLayout& l) {
    std::string out;
    out.push_back(static_cast<char>(layoutVersion));
    for (std::uint64_t v : {l.headCompressed, l.headSize, l.middleCompressed, l.middleSize}) put64(out, v);
    put32(out, l.middleCrc32);
    put64(out, l.tailCompressed);
    put64(out, l.tailSize);
    return out;
}

std::optional<SegmentLayout> decodeSegmentLayout(std::string_view payload) {
    if (payload.size() != layoutPayloadSize || static_cast<std::uint8_t>(payload[0]) != layoutVersion)
        return std::nullopt;
    SegmentLayout l;
    // The offsets must follow the order encodeSegmentLayout writes, with the CRC at 33 between the
    // sizes. The sizes are not checked against any data here; tiles does that before they are used
    // to cut.
    l.headCompressed = le64(payload, 1);
    l.headSize = le64(payload, 9);
    l.middleCompressed = le64(payload, 17);
    l.middleSize = le64(payload, 25);
    l.middleCrc32 = le32(payload, 33);
    l.tailCompressed = le64(payload, 37);
    l.tailSize = le64(payload, 45);
    return l;
}

Result<SegmentedPart> deflateSegmented(std::string_view head, std::string_view middle, std::string_view tail) {
    Result<Piece> deflated = deflateMiddle(middle);
    RETURN_IF_ERROR(deflated);
    return join(head, Middle{deflated->compressed, {}, deflated->crc32, middle.size()}, tail);
}

Result<SegmentedPart> appendSegmented(std::string_view oldCompressed, const SegmentLayout& old,
                                      std::string_view newHead, std::string_view added, std::string_view tail) {
    // Checked before the substr below, which throws when its start lies beyond the end.
    if (!tiles(old, oldCompressed.size())) return makeError("zip: segments do not match the entry");
    // Stays empty with CRC 0 when nothing is added, so the old middle passes through unchanged.
    Piece addedBytes;
    if (!added.empty()) {
        Result<Piece> deflated = deflateMiddle(added);
        RETURN_IF_ERROR(deflated);
        addedBytes = std::move(*deflated);
    }
    // With an old middle of 3,000,000 bytes and 500,000 added, only the added text is deflated,
    // yet the new layout records a middle of 3,500,000.
    return join(newHead,
                Middle{oldCompressed.substr(old.headCompressed, old.middleCompressed), addedBytes.compressed,
                       joinCrc(old.middleCrc32, addedBytes.crc32, added.size()), old.middleSize + added.size()},
                tail);
}

bool segmentsMatch(std::string_view compressed, const SegmentLayout& layout, std::string_view head,
                   std::string_view middle, std::string_view tail) {
    // Sizes and the middle's CRC come first, so most mismatches are found without inflating.
    if (!tiles(layout, compressed.size()) || head.size() != layout.headSize || middle.size() != layout.middleSize ||
        tail.size() != layout.tailSize || crcOf(middle) != layout.middleCrc32)
        return false;
    // With compressed sizes of 100, 900 and 50, the cuts fall at 100 and 1000. The tail takes the
    // rest, which tiles has shown to be exactly its size.
    return inflatesTo(compressed.substr(0, layout.headCompressed), head, false) &&
           inflatesTo(compressed.substr(layout.headCompressed, layout.middleCompressed), middle, false) &&
           inflatesTo(compressed.substr(layout.headCompressed + layout.middleCompressed), tail, true);
}

}  // namespace tabulon::package
