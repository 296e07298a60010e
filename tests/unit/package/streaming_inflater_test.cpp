/*
 * Checks inflating a deflated ZIP entry step by step, first through the inflater itself and then
 * through a package that hands out the leading bytes of a part. The inflater is asked for a
 * minimum of output, may produce more, and can be asked again until the entry ends. Checksum and
 * declared size can only be judged at that end. An error, once found, is returned by later calls
 * too.
 */
#include "package/streaming_inflater.hpp"

#include <gtest/gtest.h>

#include <string>

#include "package/package.hpp"
#include "package/zip_writer.hpp"

namespace tabulon::package {
namespace {

// Text that deflates well but not to nothing: rows of a sheet, numbered.
std::string sheetLike(std::size_t rows) {
    std::string xml = "<sheetData>";
    for (std::size_t r = 1; r <= rows; ++r)
        xml += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>" +
               std::to_string(r * 7919 % 1000003) + "</v></c></row>";
    return xml + "</sheetData>";
}

struct Deflated {
    std::string data;
    ZipEntry entry;
};

Deflated deflated(const std::string& content) {
    // These tests need real deflate data, so content that the writer would rather store is
    // reported here.
    ZipWriter::Deflated d = ZipWriter().deflate(content).value();
    EXPECT_FALSE(d.stored);
    ZipEntry entry;
    entry.method = zipMethodDeflated;
    entry.crc32 = d.crc32;
    // The size has to be read before the data is moved out in the return statement.
    entry.compressedSize = d.data.size();
    entry.uncompressedSize = content.size();
    return {std::move(d.data), entry};
}

TEST(StreamingInflater, PiecesAddUpToTheWholeAndTheBufferFollowsTheOutput) {
    const std::string content = sheetLike(40000);  // about 2 MB
    Deflated d = deflated(content);
    StreamingInflater inflater(d.data, d.entry);
    ASSERT_TRUE(inflater.inflateTo(1000));
    EXPECT_FALSE(inflater.finished());
    // The request is a lower bound: the output may run past 1000 bytes, but must stay far below
    // the whole.
    EXPECT_GE(inflater.output().size(), 1000u);
    EXPECT_LT(inflater.output().size(), content.size() / 4);
    EXPECT_EQ(inflater.output(), std::string_view(content).substr(0, inflater.output().size()));
    // Asking for more than there is counts as success and simply runs to the end.
    ASSERT_TRUE(inflater.inflateTo(content.size() * 2));
    EXPECT_TRUE(inflater.finished());
    EXPECT_EQ(std::move(inflater).take(), content);
}

TEST(StreamingInflater, DamageIsFoundAtTheEnd) {
    const std::string content = sheetLike(3000);
    struct Case {
        const char* what;
        void (*spoil)(Deflated&);
        const char* error;
    };
    // A declared size that is off by one is found by comparing it with the real output. The last
    // row declares more than the compressed bytes could ever expand to, and is reported as corrupt
    // input instead of a size mismatch.
    const Case cases[] = {
        {"wrong checksum", [](Deflated& d) { d.entry.crc32 ^= 1; }, "zip: checksum error"},
        {"declared too small", [](Deflated& d) { d.entry.uncompressedSize -= 1; },
         "zip: uncompressed size does not match the directory"},
        {"declared too large", [](Deflated& d) { d.entry.uncompressedSize += 1; },
         "zip: uncompressed size does not match the directory"},
        {"data cut short", [](Deflated& d) { d.data.resize(d.data.size() / 2); }, "flate: corrupt input"},
        {"declared beyond what deflate can make",
         [](Deflated& d) { d.entry.uncompressedSize = (d.entry.compressedSize + 2) * maxDeflateRatio; },
         "flate: corrupt input"},
    };
    for (const Case& c : cases) {
        Deflated d = deflated(content);
        c.spoil(d);
        StreamingInflater inflater(d.data, d.entry);
        Status status = inflater.inflateTo(content.size() * 2);
        ASSERT_FALSE(status) << c.what;
        EXPECT_EQ(status.error(), c.error) << c.what;
        EXPECT_FALSE(inflater.inflateTo(content.size() * 2)) << c.what << ": the error stays";
    }
}

TEST(PackageLeadingBytes, StopsWhereAskedAndKeepsAPartInflatedToItsEnd) {
    const std::string big = sheetLike(40000), small = "<a/>";
    ZipWriter writer;
    ASSERT_TRUE(writer.addFile("xl/big.xml", big));
    ASSERT_TRUE(writer.addFile("xl/small.xml", small));
    Package package = Package::open(writer.finish()).value();

    std::size_t calls = 0;
    // The callback returns true to stop. Row 5000 of 40000 lies about an eighth of the way in, so
    // stopping there leaves the prefix well below half of the part.
    Result<PartPrefix> prefix = package.leadingBytes("xl/big.xml", [&](std::string_view bytes) {
        ++calls;
        return bytes.find("<row r=\"5000\"") != std::string_view::npos;
    });
    ASSERT_TRUE(prefix);
    EXPECT_FALSE(prefix->isWhole());
    EXPECT_LT(prefix->bytes().size(), big.size() / 2);
    EXPECT_EQ(prefix->bytes(), std::string_view(big).substr(0, prefix->bytes().size()));
    EXPECT_GT(calls, 1u);

    // A callback that never stops makes the part run to its end, and the prefix is then the whole
    // part.
    prefix = package.leadingBytes("xl/big.xml", [](std::string_view) { return false; });
    ASSERT_TRUE(prefix);
    EXPECT_TRUE(prefix->isWhole());
    EXPECT_EQ(prefix->bytes(), big);
    // Equal addresses prove that the package hands out the same buffer; comparing the text would
    // also pass for a second copy.
    EXPECT_EQ(package.part("xl/big.xml")->data(), prefix->bytes().data()) << "kept, not inflated again";

    prefix = package.leadingBytes("xl/small.xml", [](std::string_view) { return true; });
    ASSERT_TRUE(prefix);
    EXPECT_EQ(prefix->bytes(), small);
    EXPECT_EQ(package.leadingBytes("xl/none.xml", [](std::string_view) { return true; }).error(),
              "zip: file does not exist: xl/none.xml");
}

}  // namespace
}  // namespace tabulon::package
