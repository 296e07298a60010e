/*
 * Checks that deflate data built piece by piece reads as one ordinary raw deflate stream. A
 * segmented part has a head, a middle and a tail, plus a layout with their sizes and the middle's
 * CRC; appending yields a part with a new head, the old middle followed by the added text, and a
 * new tail. The streaming deflater takes text in steps and yields one part at the end. Results are
 * inflated by both zlib and libdeflate, and the layout must also be refused when it does not fit
 * the bytes.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include <libdeflate.h>

#include "package/segmented_deflate.hpp"
#include "package/streaming_deflater.hpp"

namespace tabulon::package {
namespace {

// Text that deflates well and repeats across segment boundaries, so that a back-reference across
// one would be tempting to the compressor.
std::string items(int count, int seed) {
    std::string s;
    // The multiplier scatters the numbers so that neighbouring items differ: with seed 1 they
    // begin 1, 7920, 15839, and the fourteenth wraps round to 2945. The largest count used here,
    // 120000, keeps the product near 950 million; beyond about 271000 items it would overflow int.
    for (int i = 0; i < count; ++i) s += "<si><t>text " + std::to_string((i * 7919 + seed) % 100003) + "</t></si>";
    return s;
}

std::string inflateWithZlib(std::string_view compressed) {
    z_stream stream{};
    // Negative window bits select raw deflate without a zlib header or checksum, which is the form
    // stored in a ZIP entry; 15 allows the full 32 KiB window.
    EXPECT_EQ(inflateInit2(&stream, -15), Z_OK);
    std::string out;
    char buffer[1 << 16];
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    stream.avail_in = static_cast<uInt>(compressed.size());
    int status = Z_OK;
    // Each turn offers an empty buffer and keeps what was written to it. Input that ends too early
    // stops the loop as well, because inflate then makes no progress and returns Z_BUF_ERROR,
    // which the check for Z_STREAM_END reports.
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        status = inflate(&stream, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - stream.avail_out);
    }
    EXPECT_EQ(status, Z_STREAM_END);
    // Bytes left over would mean that a final block came before the last segment.
    EXPECT_EQ(stream.avail_in, 0u);
    inflateEnd(&stream);
    return out;
}

std::string inflateWithLibdeflate(std::string_view compressed, std::size_t size) {
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    std::string out(size, '\0');
    std::size_t consumed = 0, produced = 0;
    // The _ex form reports how much input was used, so a stream that ends before its last byte is
    // noticed. The output buffer has exactly the expected size, and a longer text fails for lack
    // of space.
    EXPECT_EQ(libdeflate_deflate_decompress_ex(d, compressed.data(), compressed.size(), out.data(), out.size(),
                                               &consumed, &produced),
              LIBDEFLATE_SUCCESS);
    libdeflate_free_decompressor(d);
    EXPECT_EQ(consumed, compressed.size());
    out.resize(produced);
    return out;
}

void expectReadsAs(const SegmentedPart& part, const std::string& text) {
    // The layout is compared with the real lengths first, since appending relies on it to find the
    // segments. The part's CRC covers the whole text, unlike the one in the layout, which covers
    // the middle alone.
    EXPECT_EQ(part.layout.compressed(), part.compressed.size());
    EXPECT_EQ(part.layout.size(), text.size());
    EXPECT_EQ(part.crc32, libdeflate_crc32(0, text.data(), text.size()));
    EXPECT_EQ(inflateWithZlib(part.compressed), text);
    EXPECT_EQ(inflateWithLibdeflate(part.compressed, text.size()), text);
}

// Both counts go to items(), where an item takes about 26 bytes: 120000 of them make some 3 MB and
// 60000 some 1.5 MB, so both cross the 1 MiB piece size.
struct Shape {
    const char* name;
    int middleItems, addedItems;
};

// Empty pieces, one segment, and several (the pieces are 1 MiB) on both threads.
const Shape shapes[] = {{"nothing", 0, 0},
                        {"small", 20, 3},
                        {"no middle", 0, 50},
                        {"nothing added", 40, 0},
                        {"many pieces", 120000, 60000}};

TEST(SegmentedDeflateTest, SegmentsAndAppendsReadAsOneStream) {
    const std::string head = R"(<?xml version="1.0"?><sst count="1" uniqueCount="1">)";
    const std::string tail = "</sst>";
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        const std::string middle = items(shape.middleItems, 1), added = items(shape.addedItems, 2);
        Result<SegmentedPart> first = deflateSegmented(head, middle, tail);
        ASSERT_TRUE(first) << first.error();
        expectReadsAs(*first, head + middle + tail);
        ASSERT_TRUE(segmentsMatch(first->compressed, first->layout, head, middle, tail));

        // Twice, so that an appended part is itself appended to.
        const std::string newHead = R"(<?xml version="1.0"?><sst count="22" uniqueCount="22">)";
        // The new head is two characters longer than the old one, so the middle no longer starts
        // at the same offset in the text.
        Result<SegmentedPart> second = appendSegmented(first->compressed, first->layout, newHead, added, tail);
        ASSERT_TRUE(second) << second.error();
        expectReadsAs(*second, newHead + middle + added + tail);
        Result<SegmentedPart> third = appendSegmented(second->compressed, second->layout, head, added, tail);
        ASSERT_TRUE(third) << third.error();
        expectReadsAs(*third, head + middle + added + added + tail);
        // However many appends came before, the layout still describes one middle, whose size and
        // CRC cover all the text between head and tail.
        EXPECT_TRUE(segmentsMatch(third->compressed, third->layout, head, middle + added + added, tail));
    }
}

TEST(SegmentedDeflateTest, AppendRefusesBytesTheLayoutDoesNotDescribe) {
    Result<SegmentedPart> part = deflateSegmented("<a>", items(10, 1), "</a>");
    ASSERT_TRUE(part);
    // Dropping one byte makes the data shorter than the sum of the layout's compressed sizes.
    EXPECT_FALSE(appendSegmented(std::string_view(part->compressed).substr(1), part->layout, "<a>", "x", "</a>"));
}

// A middle that refers back into the head: inflated as one stream it is right, but it cannot be
// put after another head.
std::string headSharedWithMiddle(const std::string& head, const std::string& middle, std::size_t* headBytes) {
    z_stream stream{};
    deflateInit2(&stream, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // The spare 64 bytes leave room for the flush markers that are written in addition to the
    // compressed data.
    std::string out(deflateBound(&stream, head.size() + middle.size()) + 64, '\0');
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(head.data()));
    stream.avail_in = static_cast<uInt>(head.size());
    deflate(&stream, Z_SYNC_FLUSH);  // aligned, but the window is kept
    *headBytes = stream.total_out;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(middle.data()));
    stream.avail_in = static_cast<uInt>(middle.size());
    // The stream is flushed but not finished, so it holds no final block and a tail segment can
    // follow it.
    deflate(&stream, Z_FULL_FLUSH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

TEST(SegmentedDeflateTest, SegmentsMatchOnlyWhatTheyHold) {
    // Head and middle hold the same items, which gives a compressor that keeps its window every
    // reason to refer back from one to the other.
    const std::string head = "<sst>" + items(30, 5), middle = items(30, 5), tail = "</sst>";
    Result<SegmentedPart> part = deflateSegmented(head, middle, tail);
    ASSERT_TRUE(part);
    const SegmentLayout good = part->layout;

    // The four forged layouts keep the total compressed length, so that sum alone cannot expose
    // them. This one moves the border between head and middle by a single byte.
    SegmentLayout shifted = good;
    shifted.headCompressed -= 1;
    shifted.middleCompressed += 1;
    SegmentLayout wrongCrc = good;
    wrongCrc.middleCrc32 ^= 1;
    SegmentLayout tailAsMiddle = good;
    tailAsMiddle.middleCompressed += tailAsMiddle.tailCompressed;
    tailAsMiddle.tailCompressed = 0;
    SegmentLayout wrapped = good;  // sizes whose sum wraps to the right total
    wrapped.middleCompressed += 1ull << 40;
    wrapped.tailCompressed -= 1ull << 40;
    for (const SegmentLayout& forged : {shifted, wrongCrc, tailAsMiddle, wrapped})
        EXPECT_FALSE(segmentsMatch(part->compressed, forged, head, middle, tail));
    EXPECT_FALSE(segmentsMatch(part->compressed, good, head, middle + "x", tail));
    // This text has the same length as the real middle and differs only in its digits.
    EXPECT_FALSE(segmentsMatch(part->compressed, good, head, items(30, 6), tail));

    std::size_t headBytes = 0;
    std::string shared = headSharedWithMiddle(head, middle, &headBytes);
    Result<SegmentedPart> tailOnly = deflateSegmented("", "", tail);
    ASSERT_TRUE(tailOnly);
    // Even empty pieces may take up compressed bytes, so the tail is cut out by the layout's
    // sizes.
    const std::string tailBytes =
        tailOnly->compressed.substr(tailOnly->layout.headCompressed + tailOnly->layout.middleCompressed);
    // The values follow the order of the layout's fields, and they are all true for these bytes.
    // Sizes and CRC therefore agree, and only the back-reference into the head is left to cause
    // the refusal.
    SegmentLayout sharedLayout{headBytes,
                               head.size(),
                               shared.size() - headBytes,
                               middle.size(),
                               static_cast<std::uint32_t>(libdeflate_crc32(0, middle.data(), middle.size())),
                               tailBytes.size(),
                               tail.size()};
    EXPECT_EQ(inflateWithZlib(shared + tailBytes), head + middle + tail);
    EXPECT_FALSE(segmentsMatch(shared + tailBytes, sharedLayout, head, middle, tail));
}

// Bytes that do not deflate: their segments outgrow any small output buffer, flushes included.
std::string noise(std::size_t size) {
    // The fixed seed makes each call start with the same bytes, so a shorter result is a prefix of
    // a longer one. In the noise case the copies lie at least 300000 bytes apart, outside
    // deflate's 32 KiB window, and still do not compress.
    std::mt19937 random(7);
    std::string s(size, '\0');
    for (char& c : s) c = static_cast<char>(random());
    return s;
}

TEST(StreamingDeflaterTest, TextWrittenInAnyStepsReadsAsOneStream) {
    struct Case {
        const char* name;
        std::vector<std::string> rows;  // through text() and spill()
        std::string block;              // through append(), between the rows' halves
    };
    const Case cases[] = {
        {"nothing", {}, ""},
        {"small", {"<row>1</row>", "<row>2</row>"}, "<mid/>"},
        {"many pieces", std::vector<std::string>(40000, items(3, 9)), items(40000, 4)},
        {"noise", {noise(300000), noise(900000)}, noise(3 << 20)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StreamingDeflater deflater;
        std::string expected;
        for (std::size_t i = 0; i < c.rows.size(); ++i) {
            // With two rows this is true at the second one, so the block lands between them. Text
            // already written through text() has to come out ahead of it.
            if (i == c.rows.size() / 2) {
                deflater.append(c.block);
                expected += c.block;
            }
            deflater.text() += c.rows[i];
            deflater.spill();
            expected += c.rows[i];
        }
        // Without rows the loop body never runs, so the block is appended here.
        if (c.rows.empty()) {
            deflater.append(c.block);
            expected += c.block;
        }
        Result<DeflatedPart> part = deflater.finish();
        ASSERT_TRUE(part) << part.error();
        EXPECT_EQ(part->size, expected.size());
        EXPECT_EQ(part->crc32, libdeflate_crc32(0, expected.data(), expected.size()));
        EXPECT_EQ(inflateWithZlib(part->compressed), expected);
        EXPECT_EQ(inflateWithLibdeflate(part->compressed, expected.size()), expected);
    }
}

TEST(SegmentedDeflateTest, LayoutPayloadRoundTripsAndRefusesOtherShapes) {
    // The values differ from each other, so two swapped fields would show, and the last one needs
    // more than 32 bits.
    const SegmentLayout layout{1, 2, 3, 4, 0xDEADBEEF, 5, 1ull << 40};
    const std::string payload = encodeSegmentLayout(layout);
    EXPECT_EQ(decodeSegmentLayout(payload), layout);
    EXPECT_FALSE(decodeSegmentLayout(payload.substr(1)));
    EXPECT_FALSE(decodeSegmentLayout(payload + "x"));
    std::string otherVersion = payload;
    // The length stays right here; a first byte of 2 is reason enough to refuse the payload.
    otherVersion[0] = 2;
    EXPECT_FALSE(decodeSegmentLayout(otherVersion));
}

}  // namespace
}  // namespace tabulon::package
