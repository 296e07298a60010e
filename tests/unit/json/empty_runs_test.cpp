/*
 * Checks the compact marks that stand for long runs of empty JSON elements. appendEmptyRun writes
 * a run, markedExtra tells how much longer the expanded text is, and appendExpanded and
 * MarkExpander must restore the same elements, at once or in pieces.
 */
#include "json/empty_runs.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tabulon::json {
namespace {

std::string repeated(std::string_view element, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += element;
    return out;
}

TEST(EmptyRuns, ExpandToTheElementsTheyStandFor) {
    for (const auto& [element, literal] : {std::pair{EmptyElement::string, "\"\","}, {EmptyElement::null, "null,"}}) {
        // The counts include runs short enough to be written out, such as 7, and ones that become
        // marks, such as 16383.
        for (std::size_t count : {0u, 1u, 7u, 8u, 16383u, 99999u, 100000u, 250001u}) {
            std::string marked = "[1,";
            appendEmptyRun(marked, count, element);
            marked += "2]";
            const std::string expected = "[1," + repeated(literal, count) + "2]";
            // The growth found by scanning the text must equal the growth computed from the count.
            EXPECT_EQ(markedExtra(marked), emptyRunExtra(count, element)) << count;
            EXPECT_EQ(marked.size() + markedExtra(marked), expected.size()) << count;
            std::string expanded;
            appendExpanded(expanded, marked);
            EXPECT_EQ(expanded, expected) << count;
            // A piece at a time, however small the room.
            for (std::size_t room : {5u, 6u, 7u, 4096u}) {
                // The smallest room, 5 bytes, just holds one "null," element.
                MarkExpander expander(marked);
                std::string pieces, piece(room, '\0');
                while (!expander.done()) {
                    const std::size_t wrote = expander.expandInto(piece.data(), room);
                    // Without progress the loop would never end, so a call that writes nothing
                    // stops the test.
                    ASSERT_GT(wrote, 0u);
                    pieces.append(piece, 0, wrote);
                }
                EXPECT_EQ(pieces, expected) << count << " in pieces of " << room;
            }
        }
    }
}

TEST(EmptyRuns, LongRunsAreMarksAndShortOnesAreWrittenOut) {
    std::string marked;
    appendEmptyRun(marked, 7, EmptyElement::string);
    EXPECT_EQ(marked, repeated("\"\",", 7));
    marked.clear();
    appendEmptyRun(marked, 16383, EmptyElement::string);
    EXPECT_EQ(marked.size(), emptyRunMarkBytes);
}

}  // namespace
}  // namespace tabulon::json
