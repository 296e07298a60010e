/*
 * Runs combineMergedRanges over lists of stored references and compares both the texts and their
 * order, then checks the start rows that mergedRangeStartRows takes from such a list. Overlapping
 * ranges become the one rectangle that covers them, repeated until no two overlap, and unreadable
 * references drop out.
 */
#include "workbook/read/merged_ranges.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace tabulon {
namespace {

using Refs = std::vector<std::string>;

// A combined range stands where its earliest member stood: B2:C3, X9:Y9, A1:B2 gives A1:C3 before
// X9:Y9. A range that overlaps nothing keeps its stored text, dollar signs and lower case
// included, unless its corners are reversed. A:A has no row numbers and is dropped; read as a
// whole column it would overlap A1:XFD1.
TEST(CombineMergedRanges, Cases) {
    const struct {
        const char* name;
        Refs stored;
        Refs expected;
    } cases[] = {
        {"none", {}, {}},
        {"sound ranges keep text and order", {"C3:D4", "a1:b2", "$F$1:$G$2"}, {"C3:D4", "a1:b2", "$F$1:$G$2"}},
        {"touching edges do not overlap", {"A1:B2", "C1:D2", "A3:D3"}, {"A1:B2", "C1:D2", "A3:D3"}},
        {"single cells stay", {"C3", "E5:E5"}, {"C3", "E5:E5"}},
        {"reversed corners put in order", {"B2:A1", "D1:C2", "E2:F1"}, {"A1:B2", "C1:D2", "E1:F2"}},
        {"overlap combined at the earlier place", {"H1:H2", "A1:B2", "B2:C3"}, {"H1:H2", "A1:C3"}},
        {"later range overlapping an earlier one", {"B2:C3", "X9:Y9", "A1:B2"}, {"A1:C3", "X9:Y9"}},
        {"contained range absorbed", {"A1:D5", "B2", "C3:C4"}, {"A1:D5"}},
        {"identical ranges", {"A1:B2", "A1:B2"}, {"A1:B2"}},
        {"chain through a middle range", {"A1:B1", "D1:E1", "B1:D1"}, {"A1:E1"}},
        // A1:B2 and B2:C3 combine to A1:C3, which only then reaches C1 and A3.
        {"cover reaches further ranges", {"C1", "A1:B2", "B2:C3", "A3", "E5"}, {"A1:C3", "E5"}},
        {"reversed and overlapping", {"C3:A1", "B2:D4"}, {"A1:D4"}},
        {"sheet corners",
         {"A:A", "A1:XFD1", "A2:A1048576", "B2:XFD1048576"},
         {"A1:XFD1", "A2:A1048576", "B2:XFD1048576"}},
        {"unreadable references dropped",
         {"", ":", "A1:", ":B2", "A0:B2", "A1:B2:C3", "A1:XFE2", "A1:B1048577", "1A:B2", "A1:B2"},
         {"A1:B2"}},
        {"overlap with a dropped reference does not count", {"A1:B2", "A1::B2", "B2:C3"}, {"A1:C3"}},
    };
    for (const auto& c : cases) EXPECT_EQ(combineMergedRanges(c.stored), c.expected) << c.name;
}

// Column C lies free between the two ranges of a row, so none of the 2000 overlap. The rows run
// downwards from 1000, so a result sorted by position would fail.
TEST(CombineMergedRanges, ManyDisjointRangesStayAsStored) {
    Refs stored;
    for (int row = 1000; row >= 1; --row)
        for (const char* columns : {"A%d:B%d", "D%d:F%d"}) {
            char text[32];
            std::snprintf(text, sizeof text, columns, row, row);
            stored.push_back(text);
        }
    EXPECT_EQ(combineMergedRanges(stored), stored);
}

TEST(CombineMergedRanges, LongChainBecomesOneRange) {
    Refs stored;
    // Each range shares one row with the range before it: A5000:B5001, then A4999:B5000. The cover
    // therefore grows by one row at a time up to A1:B5001.
    for (int row = 5000; row >= 1; --row) stored.push_back("A" + std::to_string(row) + ":B" + std::to_string(row + 1));
    EXPECT_EQ(combineMergedRanges(stored), Refs{"A1:B5001"});
}

// The rows come in stored order, not sorted. A0 and A1048577 lie just outside the sheet's rows,
// while A1048576 is the last one allowed.
TEST(MergedRangeStartRows, UnreadableStartCellsAreLeftOut) {
    const Refs stored = {"A3:B4", "$B$2:C3", "C7", "A0:B1", ":B2", "1A:B2", "", "A1048577:B1", "A1048576"};
    EXPECT_EQ(mergedRangeStartRows(stored), (std::vector<int>{3, 2, 7, 1048576}));
}

}  // namespace
}  // namespace tabulon
