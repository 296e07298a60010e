#include "workbook/read/json_rows.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace tabulon {
namespace {

constexpr std::size_t MiB = std::size_t{1} << 20;

// Rows [from, to] of one reader, each a number and a text of that many bytes that needs escapes.
struct Piece {
    std::size_t from;
    std::size_t to;
    std::size_t textBytes;
};

void write(JsonRowsBuilder& builder, const Piece& piece) {
    for (std::size_t row = piece.from; row <= piece.to; ++row) {
        std::string text(piece.textBytes, 'x');
        if (!text.empty()) text.front() = '"';
        builder.beginRow(row);
        builder.addCell(1, std::to_string(row), true);
        builder.addCell(3, text, true);
        builder.endRow();
    }
}

std::string alone(const std::vector<Piece>& pieces) {
    JsonRowsBuilder builder;
    for (const Piece& piece : pieces) write(builder, piece);
    JsonRows rows = builder.finish();
    return std::move(rows).array(0, rows.rowCount());
}

// As the readers of a large part go: the first builder has a room made for roomXml bytes of XML
// and lends it to the others before any is written to; each then reserves as its reader does for
// the XML from its start on, writes its rows, and the texts are joined.
std::string shared(std::size_t roomXml, std::size_t xml, const std::vector<Piece>& pieces) {
    const std::size_t count = pieces.size(), each = xml / count;
    std::vector<JsonRowsBuilder> builders;
    builders.reserve(count);
    builders.emplace_back(false, JsonRowsBuilder::roomFor(roomXml));
    for (std::size_t i = 1; i < count; ++i) builders.emplace_back(true);
    for (std::size_t i = count - 1; i > 0; --i) builders[0].lendRoom(builders[i], each, xml);
    for (std::size_t i = 0; i < count; ++i) builders[i].reserveFor(xml - i * each);
    for (std::size_t i = 0; i < count; ++i) write(builders[i], pieces[i]);
    JsonRows rows = builders[0].finish();
    for (std::size_t i = 1; i < count; ++i) EXPECT_TRUE(rows.append(builders[i].finish())) << "piece " << i;
    const std::string whole = rows.slice(0, rows.rowCount());
    JsonRows kept = std::move(rows).keptWhole();
    EXPECT_EQ(kept.slice(0, kept.rowCount()), whole);
    return std::string(kept.wholeArray());
}

TEST(JsonRows, SharedRoomGivesTheTextOfOneBuilder) {
    struct Case {
        const char* name;
        std::size_t roomXml;
        std::size_t xml;
        std::vector<Piece> pieces;
    };
    // Four pieces of 1 MiB of XML: a room of 2 MiB, 512 KiB of it lent to each later piece.
    const Case cases[] = {
        {"every piece fits its share",
         4 * MiB,
         4 * MiB,
         {{1, 100, 10}, {101, 200, 10}, {201, 300, 10}, {301, 400, 10}}},
        {"rows missing between the pieces",
         4 * MiB,
         4 * MiB,
         {{1, 10, 10}, {5000, 5010, 0}, {300000, 300001, 1}, {300002, 300100, 10}}},
        {"the first piece outgrows its share",
         4 * MiB,
         4 * MiB,
         {{1, 2000, 1000}, {2001, 2100, 10}, {2101, 2200, 10}, {2201, 2300, 10}}},
        {"a middle piece outgrows its share",
         4 * MiB,
         4 * MiB,
         {{1, 100, 10}, {101, 2000, 1000}, {2001, 2100, 10}, {2101, 2200, 10}}},
        {"the last piece outgrows its share",
         4 * MiB,
         4 * MiB,
         {{1, 100, 10}, {101, 200, 10}, {201, 300, 10}, {301, 3000, 1000}}},
        {"every piece outgrows its share",
         4 * MiB,
         4 * MiB,
         {{1, 1000, 1000}, {1001, 2000, 1000}, {2001, 3000, 1000}, {3001, 4000, 1000}}},
        // Less room than the readers reserve for the part. Past 32 MiB, a buffer that moves
        // leaves unmapped memory behind, so a pointer kept into it faults at once.
        {"a room made for part of the XML",
         64 * MiB,
         256 * MiB,
         {{1, 100, 10}, {101, 200, 10}, {201, 300, 10}, {301, 400, 10}}},
        {"a room made for part of the XML, outgrown",
         64 * MiB,
         256 * MiB,
         {{1, 100, 10}, {101, 20000, 1000}, {20001, 20100, 10}, {20101, 20200, 10}}},
    };
    for (const Case& c : cases) EXPECT_EQ(shared(c.roomXml, c.xml, c.pieces), alone(c.pieces)) << c.name;
}

}  // namespace
}  // namespace tabulon
