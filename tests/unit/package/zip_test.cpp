/*
 * Checks the ZIP reader and writer against each other, against archives from another writer, and
 * against archives damaged on purpose. The damage tests build a small valid archive, find its
 * records by signature and overwrite single fields, so each refusal can be traced to one change.
 * Reading has two stages: the directory is parsed and checked as a whole, then entries are read
 * one at a time, and some faults show only in the second stage. The expected texts are compared
 * exactly, so rewording an error breaks these tests.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <vector>

#include <libdeflate.h>

#include "package/byte_order.hpp"
#include "package/segmented_deflate.hpp"
#include "package/zip_reader.hpp"
#include "package/zip_writer.hpp"
#include "test_files.hpp"

namespace tabulon::package {
namespace {

using testing::readDataFile;

// The fixtures hold this same text as xl/deflated.xml, so changing it here breaks the comparison
// with them. It has 2000 times 11 bytes plus 7 for the outer tags, 22007 in all.
const std::string deflatedText = "<a>" + [] {
    std::string s;
    for (int i = 0; i < 2000; ++i) s += "<b>text</b>";
    return s;
}() + "</a>";

std::string storedBytes() {
    std::string s;
    // Four rounds of all 256 byte values include zeros and bytes above 127, which would expose
    // handling as C strings. The fixtures hold the same 1024 bytes.
    for (int r = 0; r < 4; ++r)
        for (int i = 0; i < 256; ++i) s.push_back(static_cast<char>(i));
    return s;
}

std::string noiseBytes() {
    std::string s;
    std::uint32_t x = 12345;
    for (int i = 0; i < 3000; ++i) {
        // Unsigned arithmetic wraps modulo 2^32, so the sequence is the same on each call and can
        // be compared after a round trip. The top byte is taken because the low bits of such a
        // generator repeat quickly.
        x = x * 1103515245 + 12345;
        s.push_back(static_cast<char>(x >> 24));
    }
    return s;
}

std::map<std::string, std::string> readAll(std::string_view archive) {
    auto entries = readZipDirectory(archive);
    EXPECT_TRUE(entries.ok()) << entries.error();
    std::map<std::string, std::string> out;
    // A failed directory gives an empty map, with the failure already recorded; ASSERT cannot be
    // used in a function that returns a value.
    if (!entries) return out;
    for (const ZipEntry& e : *entries) {
        if (e.isDirectory()) continue;
        auto content = readZipEntry(archive, e);
        EXPECT_TRUE(content.ok()) << e.name << ": " << content.error();
        // An entry that fails is left out of the map, so the number of parts shows it too.
        if (content) out[e.name] = std::string(content->view());
    }
    return out;
}

// Archives from an independent writer: ZIP64 records and extra fields, data descriptors, directories.
TEST(ZipReader, ReadsArchivesOfAnotherWriter) {
    for (const char* name : {"fixtures/zip64.zip", "fixtures/data-descriptors.zip"}) {
        SCOPED_TRACE(name);
        std::string archive = readDataFile(name);
        auto entries = readZipDirectory(archive);
        ASSERT_TRUE(entries.ok()) << entries.error();
        ASSERT_EQ(entries->size(), 5u);
        EXPECT_TRUE((*entries)[0].isDirectory());
        auto parts = readAll(archive);
        // Four of the five records are files. The count is taken before the lookups below, because
        // operator[] inserts a name it does not find.
        EXPECT_EQ(parts.size(), 4u);
        EXPECT_EQ(parts["xl/stored.bin"], storedBytes());
        EXPECT_EQ(parts["xl/deflated.xml"], deflatedText);
        EXPECT_EQ(parts["xl/empty.xml"], "");
    }
}

TEST(ZipWriter, RoundTripsAndCopiesEntriesVerbatim) {
    // Both forms must give the same contents; the flag only changes which records and fields the
    // writer uses.
    for (bool zip64 : {false, true}) {
        SCOPED_TRACE(zip64 ? "zip64" : "plain");
        ZipWriter writer(ZipWriter::Options{6, zip64});
        ASSERT_TRUE(writer.addFile("a/deflated.xml", deflatedText).ok());
        ASSERT_TRUE(writer.addFile("a/random.bin", noiseBytes()).ok());
        ASSERT_TRUE(writer.addFile("empty", "").ok());
        ASSERT_TRUE(writer.addFile("名前.xml", "x").ok());
        // Deflated as segments: the layout travels in the private extra field, through copies too.
        Result<SegmentedPart> segmented = deflateSegmented("<a>", deflatedText.substr(3), "");
        ASSERT_TRUE(segmented.ok());
        const std::string layout = encodeSegmentLayout(segmented->layout);
        ASSERT_TRUE(
            writer
                .addDeflated("segmented.xml", segmented->compressed, segmented->crc32, segmented->layout.size(), layout)
                .ok());
        std::string first = writer.finish();
        auto entries = readZipDirectory(first);
        ASSERT_TRUE(entries.ok()) << entries.error();
        EXPECT_EQ((*entries)[0].method, zipMethodDeflated);
        EXPECT_EQ((*entries)[1].method, zipMethodStored);  // deflating would not shrink it
        // An entry added without a layout reads back with an empty one.
        EXPECT_EQ((*entries)[0].segmentLayout, "");
        EXPECT_EQ((*entries)[4].segmentLayout, layout);

        // Copy every entry into a second archive: the same compressed bytes, readable again.
        ZipWriter copier(ZipWriter::Options{6, zip64});
        // The raw bytes go across together with the entry that describes them, so nothing is
        // inflated or deflated again.
        for (const ZipEntry& e : *entries) ASSERT_TRUE(copier.copyEntry(e.name, e, *rawEntryData(first, e)).ok());
        std::string second = copier.finish();
        auto copied = readZipDirectory(second);
        ASSERT_TRUE(copied.ok());
        for (std::size_t i = 0; i < entries->size(); ++i)
            EXPECT_EQ(*rawEntryData(second, (*copied)[i]), *rawEntryData(first, (*entries)[i]));
        EXPECT_EQ((*copied)[4].segmentLayout, layout);
        auto parts = readAll(second);
        // The segments were given "<a>" as head and the text from its fourth character on as
        // middle, so together they read as the complete text.
        EXPECT_EQ(parts["segmented.xml"], deflatedText);
        EXPECT_EQ(parts["a/deflated.xml"], deflatedText);
        EXPECT_EQ(parts["a/random.bin"], noiseBytes());
        EXPECT_EQ(parts["empty"], "");
        EXPECT_EQ(parts["名前.xml"], "x");
    }
}

TEST(ZipWriter, CopiedEntriesLoseTheirDataDescriptors) {
    std::string source = readDataFile("fixtures/data-descriptors.zip");
    auto entries = readZipDirectory(source);
    ASSERT_TRUE(entries.ok());
    ZipWriter writer;
    for (const ZipEntry& e : *entries) ASSERT_TRUE(writer.copyEntry(e.name, e, *rawEntryData(source, e)).ok());
    std::string out = writer.finish();
    auto copied = readZipDirectory(out);
    ASSERT_TRUE(copied.ok());
    for (const ZipEntry& e : *copied) {
        // Bit 3 says that CRC and sizes follow the data in a descriptor. The writer knows them
        // before it writes a copied entry, so the bit must be cleared.
        EXPECT_EQ(e.flags & 0x0008, 0) << e.name;
        // The local header carries the real sizes and CRC.
        EXPECT_EQ(le32(out, e.localHeaderOffset + 14), e.crc32);
        EXPECT_EQ(le32(out, e.localHeaderOffset + 18), e.compressedSize);
    }
    EXPECT_EQ(readAll(out).size(), 4u);
}

// A small archive whose central-directory fields the damage tests overwrite.
struct Sample {
    std::string archive;
    std::size_t directoryOffset;  // first central header
    std::size_t endOffset;        // end record
};

Sample sample(bool zip64 = false) {
    ZipWriter writer(ZipWriter::Options{6, zip64});
    (void)writer.addFile("a.xml", deflatedText);
    (void)writer.addFile("b.xml", "<b/>");
    // The offsets start as zero and are filled in once the finished archive can be searched.
    Sample s{writer.finish(), 0, 0};
    s.directoryOffset = s.archive.find("PK\x01\x02");
    // The search runs backwards because the end record is the last one in the file. With ZIP64 it
    // still finds the ordinary end record, as the ZIP64 one has another signature.
    s.endOffset = s.archive.rfind("PK\x05\x06");
    return s;
}

void poke(std::string& bytes, std::size_t at, std::uint64_t value, int width) {
    // The value is written in little-endian order over exactly width bytes. The archive keeps its
    // length, so offsets found earlier stay valid for further changes.
    std::string field;
    appendLe(field, value, width);
    bytes.replace(at, width, field);
}

std::string firstEntryError(const std::string& archive) {
    auto entries = readZipDirectory(archive);
    // An error from the directory wins; only when it opens is the first entry read. An empty
    // result means that both stages passed, and the archive must have at least one entry.
    if (!entries) return entries.error();
    auto content = readZipEntry(archive, entries->front());
    return content ? "" : content.error();
}

TEST(ZipReader, RefusesDamagedArchives) {
    struct Case {
        const char* what;
        std::function<void(Sample&)> damage;
        const char* error;
    };
    // The changes touch the end record (+10 entry count, +16 directory offset) or the first
    // central header (+8 flags, +10 method, +16 CRC, +20 compressed size, +24 uncompressed size,
    // +42 local header offset). Local headers stay as written, so these cases show that the
    // directory's values are the ones used. Declaring 22008 bytes instead of 22007 is found after
    // inflating, while 0xF0000000 is more than the compressed data could yield and counts as
    // corrupt input.
    const Case cases[] = {
        {"plain text", [](Sample& s) { s.archive = "just some text, no archive at all"; }, "zip: not a valid zip file"},
        {"empty", [](Sample& s) { s.archive.clear(); }, "zip: not a valid zip file"},
        {"cut before the end record", [](Sample& s) { s.archive.resize(s.endOffset); }, "zip: not a valid zip file"},
        {"a billion entries claimed", [](Sample& s) { poke(s.archive, s.endOffset + 10, 0xFFFF, 2); },
         "zip: not a valid zip file"},
        {"directory beyond the file", [](Sample& s) { poke(s.archive, s.endOffset + 16, 0x7FFFFFF0, 4); },
         "zip: not a valid zip file"},
        {"directory signature broken", [](Sample& s) { s.archive[s.directoryOffset] = 'X'; },
         "zip: not a valid zip file"},
        {"local header out of range", [](Sample& s) { poke(s.archive, s.directoryOffset + 42, 0x7FFFFFF0, 4); },
         "zip: not a valid zip file"},
        {"compressed size beyond the file", [](Sample& s) { poke(s.archive, s.directoryOffset + 20, 0x7FFFFFF0, 4); },
         "zip: entry data lies outside the archive"},
        {"unknown method", [](Sample& s) { poke(s.archive, s.directoryOffset + 10, 12, 2); },
         "zip: unsupported compression algorithm"},
        {"encrypted entry", [](Sample& s) { poke(s.archive, s.directoryOffset + 8, 1, 2); },
         "zip: encrypted entries are not supported"},
        {"wrong CRC", [](Sample& s) { s.archive[s.directoryOffset + 16] ^= 0x55; }, "zip: checksum error"},
        {"declared size larger than the stream",
         [](Sample& s) { poke(s.archive, s.directoryOffset + 24, deflatedText.size() + 1, 4); },
         "zip: uncompressed size does not match the directory"},
        {"declared size smaller than the stream",
         [](Sample& s) { poke(s.archive, s.directoryOffset + 24, deflatedText.size() - 1, 4); },
         "zip: uncompressed size does not match the directory"},
        {"declared size beyond any deflate ratio",
         [](Sample& s) { poke(s.archive, s.directoryOffset + 24, 0xF0000000, 4); }, "flate: corrupt input"},
        {"corrupt deflate stream",
         [](Sample& s) {
             // The first local header starts the file, so its 30 fixed bytes and the five letters
             // of a.xml put the data at 35. A leading 0xFF reads as a final block of type 3, which
             // deflate reserves, so decoding fails at once.
             std::size_t data = 30 + 5;  // first local header + name
             for (std::size_t i = data; i < data + 12; ++i) s.archive[i] = '\xFF';
         },
         "flate: corrupt input"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sample s = sample();
        c.damage(s);
        EXPECT_EQ(firstEntryError(s.archive), c.error);
    }
}

TEST(ZipReader, Zip64FieldsThatLie) {
    Sample s = sample(true);
    // Central ZIP64 extra: usize at +46+name+4, csize after it, offset after that.
    std::size_t extra = s.directoryOffset + 46 + 5 + 4;
    std::string lyingOffset = s.archive;
    // The offset is valid as a 64-bit number but lies far past the end of the file.
    poke(lyingOffset, extra + 16, std::uint64_t(1) << 62, 8);
    EXPECT_EQ(firstEntryError(lyingOffset), "zip: not a valid zip file");

    std::string lyingCount = s.archive;
    std::size_t end64 = lyingCount.rfind("PK\x06\x06");
    // The total entry count is at +32 of the ZIP64 end record. A trillion headers of at least 46
    // bytes cannot fit in this archive, so the count has to be refused.
    poke(lyingCount, end64 + 32, std::uint64_t(1) << 40, 8);
    EXPECT_EQ(firstEntryError(lyingCount), "zip: not a valid zip file");

    std::string lyingSize = s.archive;
    // 8 GiB is below the limit on the total size, so the directory still opens and the error comes
    // from reading the entry.
    poke(lyingSize, extra, std::uint64_t(1) << 33, 8);
    EXPECT_EQ(firstEntryError(lyingSize), "flate: corrupt input");
}

TEST(ZipReader, UncompressedSizeLimitIsCheckedFromTheDirectory) {
    struct Case {
        std::uint64_t first, second;
        bool opens;
    };
    // Two sizes of 8388608000 add up to 16777216000 and are accepted; one byte more is refused.
    const Case cases[] = {
        {8388608000, 8388608000, true},  // exactly the limit
        {8388608000, 8388608001, false},
        {std::uint64_t(1) << 63, 0, false},
        {~std::uint64_t(0), ~std::uint64_t(0), false},  // the sum must not wrap
    };
    for (const Case& c : cases) {
        Sample s = sample(true);
        std::size_t firstExtra = s.directoryOffset + 46 + 5 + 4;
        // The search starts behind the first signature, otherwise it would find the same header
        // again. Both names have five letters, so the size field sits at the same distance in each
        // header.
        std::size_t second = s.archive.find("PK\x01\x02", s.directoryOffset + 4);
        poke(s.archive, firstExtra, c.first, 8);
        poke(s.archive, second + 46 + 5 + 4, c.second, 8);
        // Only the declared sizes were changed and no entry is read, so the directory alone
        // decides.
        auto entries = readZipDirectory(s.archive);
        EXPECT_EQ(entries.ok(), c.opens) << c.first << " + " << c.second;
        if (!c.opens) {
            EXPECT_EQ(entries.error(), "unzip size exceeds the 16777216000 bytes limit");
        }
    }
}

// Directory records whose local header and data share bytes with another's fail the open, with
// the two names in directory order, however far apart the records are.
TEST(ZipReader, EntriesMayNotOverlap) {
    ZipWriter writer(ZipWriter::Options{6, false});
    (void)writer.addFile("a.xml", deflatedText);
    (void)writer.addFile("empty/", "");
    (void)writer.addFile("b.xml", "<b/>");
    (void)writer.addFile("c.xml", deflatedText);
    const std::string archive = writer.finish();
    std::vector<std::size_t> central, local;
    for (std::size_t at = archive.find("PK\x01\x02"); at != std::string::npos; at = archive.find("PK\x01\x02", at + 4))
        central.push_back(at);
    // Each central record gives its local header's offset at +42, so central[i] and local[i]
    // belong to the same entry.
    for (std::size_t at : central) local.push_back(le32(archive, at + 42));
    // The cases index up to 3, and a signature occurring by chance in compressed data would shift
    // those indexes.
    ASSERT_EQ(central.size(), 4u);

    struct Case {
        const char* what;
        std::function<void(std::string&)> damage;
        const char* error;  // empty: opens
    };
    // Indexes follow the order of adding: 0 a.xml, 1 empty/, 2 b.xml, 3 c.xml. Setting the size of
    // a.xml to local[2] - local[0] makes it end 35 bytes past the start of b.xml, since its data
    // begins after its own 35 bytes of header and name; the overlap is reported for empty/, the
    // nearer neighbour. In the last case no header signature stands at the shifted offset, so the
    // record takes no part in the overlap check.
    const Case cases[] = {
        {"untouched, a zero-length entry among them", [](std::string&) {}, ""},
        {"a later record at an earlier header", [&](std::string& z) { poke(z, central[3] + 42, local[0], 4); },
         "zip: entries overlap: a.xml and c.xml"},
        {"an earlier record at a later header", [&](std::string& z) { poke(z, central[0] + 42, local[2], 4); },
         "zip: entries overlap: a.xml and b.xml"},
        {"data running one byte into the next header",
         [&](std::string& z) { poke(z, central[2] + 20, le32(z, central[2] + 20) + 1, 4); },
         "zip: entries overlap: b.xml and c.xml"},
        {"data running over the next entry into the one after",
         [&](std::string& z) { poke(z, central[0] + 20, local[2] - local[0], 4); },
         "zip: entries overlap: a.xml and empty/"},
        {"an unreadable record is left to fail when read",
         [&](std::string& z) { poke(z, central[3] + 42, local[0] + 1, 4); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case damages its own copy, while the offsets in central and local come from the
        // untouched archive.
        std::string z = archive;
        c.damage(z);
        auto entries = readZipDirectory(z);
        EXPECT_EQ(entries ? "" : entries.error(), c.error);
    }
}

TEST(ZipReader, CommentAfterTheEndRecord) {
    Sample s = sample();
    std::string comment = "a comment that mentions PK\x05\x06 inside";
    // The end record states the comment's length at +20, and it has to match the bytes appended
    // below. The last signature in the file is then the one inside the comment, so a backward
    // search must pass over it to reach the real record. The stored endOffset was found before the
    // comment existed and still points there.
    poke(s.archive, s.endOffset + 20, comment.size(), 2);
    s.archive += comment;
    EXPECT_EQ(readAll(s.archive)["a.xml"], deflatedText);
}

TEST(ZipReader, CorpusArchivesWithBrokenContainers) {
    // Both files must fail while the directory is read, before any entry is touched.
    EXPECT_EQ(readZipDirectory(readDataFile("corpus/broken-truncated.xlsx")).error(), "zip: not a valid zip file");
    EXPECT_EQ(readZipDirectory(readDataFile("corpus/broken-fuzzed-central-directory.xlsx")).error(),
              "zip: not a valid zip file");
}

}  // namespace
}  // namespace tabulon::package
