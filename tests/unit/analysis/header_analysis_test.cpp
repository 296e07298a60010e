/*
 * Feeds hand-written sheets to analyzeSheetStructure and checks structure type, header candidates,
 * detected flag and confidence. A sheet is a vector of rows of cell text, with the start rows of
 * its merged ranges passed beside it, so no workbook has to be opened. Row numbers count from 1 in
 * both the merged list and the candidates. One loop runs the table and derives the flag and the
 * confidence from the expected type instead of storing them in the cases.
 */
#include "analysis/header_analysis.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tabulon::analysis {
namespace {

using Rows = std::vector<std::vector<std::string>>;
using StartRows = std::vector<int>;

struct VerdictCase {
    const char* name;
    Rows rows;
    // First rows of merged ranges, in no set order; a start in row 3 still decides the verdict,
    // one in row 4 does not.
    StartRows merged;
    StructureType expectedType;
    std::vector<int> expectedCandidates;
};

// A row without text, so it is no candidate; the cases use it to push text rows apart, as in
// candidates 1 and 4.
const std::vector<std::string> numbers = {"1", "2.5", "3"};

// The cases pin the limits. Ann, Oslo, 31 is text in two of three cells and counts as a candidate;
// a, b, 1, 2 is only half text and does not. Candidates 1 and 3 are close enough for a multi-level
// header, 1 and 4 are not, and 1, 4, 5 qualify through 4 and 5.
TEST(AnalyzeSheetStructure, Verdicts) {
    const VerdictCase cases[] = {
        {"no rows", {}, {1}, StructureType::singleLevel, {}},
        {"one text row with a merged title", {{"A", "B", "C", "D"}}, {1}, StructureType::singleLevel, {}},
        {"two text rows", {{"Region", "Sales"}, {"North", "South"}}, {}, StructureType::multiLevel, {1, 2}},
        {"header above mixed data", {{"Name", "Age"}, {"Ann", "31"}}, {}, StructureType::singleLevel, {1}},
        {"header above mostly text data",
         {{"Name", "City", "Age"}, {"Ann", "Oslo", "31"}},
         {},
         StructureType::multiLevel,
         {1, 2}},
        {"title row of one cell", {{"Title"}, {"a", "b"}, numbers, numbers}, {}, StructureType::singleLevel, {2}},
        {"title with empty cells around it",
         {{"", "Title", ""}, {"a", "b"}, numbers},
         {},
         StructureType::singleLevel,
         {2}},
        {"only numbers", {numbers, numbers, numbers}, {}, StructureType::singleLevel, {}},
        {"half text is a tie", {{"a", "b", "1", "2"}, {"c", "d", "3", "4"}}, {}, StructureType::singleLevel, {}},
        {"spaces are text", {{" ", " "}, {" ", " "}}, {}, StructureType::multiLevel, {1, 2}},
        {"words for numbers", {{"nan", "-Infinity"}, {"0x1p3", "1_000"}}, {}, StructureType::singleLevel, {}},
        {"display forms are text", {{"12%", "1,234"}, {"1e309", " 5"}}, {}, StructureType::multiLevel, {1, 2}},
        {"candidates 1 and 3", {{"a", "b"}, numbers, {"c", "d"}}, {}, StructureType::multiLevel, {1, 3}},
        {"empty row keeps its number", {{"a", "b"}, {}, {"c", "d"}}, {}, StructureType::multiLevel, {1, 3}},
        {"candidates 1 and 4",
         {{"a", "b"}, numbers, numbers, {"c", "d"}, numbers},
         {},
         StructureType::singleLevel,
         {1, 4}},
        {"candidates 1, 4 and 5",
         {{"a", "b"}, numbers, numbers, {"c", "d"}, {"e", "f"}},
         {},
         StructureType::multiLevel,
         {1, 4, 5}},
        {"candidates 2 and 5",
         {numbers, {"a", "b"}, numbers, numbers, {"c", "d"}},
         {},
         StructureType::singleLevel,
         {2, 5}},
        {"sixth row never examined",
         {numbers, numbers, numbers, numbers, numbers, {"a", "b"}, {"c", "d"}},
         {},
         StructureType::singleLevel,
         {}},
        {"merged range from row 3", {numbers, numbers}, {3}, StructureType::mergedHeader, {}},
        {"merged range from row 4", {numbers, numbers}, {4}, StructureType::singleLevel, {}},
        {"merged range replaces multi-level",
         {{"Region", "Sales"}, {"North", "South"}},
         {1},
         StructureType::mergedHeader,
         {1, 2}},
        {"twelfth range counts",
         {numbers, numbers},
         {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 2},
         StructureType::mergedHeader,
         {}},
        {"values only in row 7", {{}, {}, {}, {}, {}, {}, {"x"}}, {2}, StructureType::mergedHeader, {}},
        {"range of one cell", {numbers, numbers}, {3}, StructureType::mergedHeader, {}},
    };
    for (const auto& c : cases) {
        const HeaderAnalysis result = analyzeSheetStructure(c.rows, c.merged);
        EXPECT_EQ(structureTypeName(result.structureType), structureTypeName(c.expectedType)) << c.name;
        EXPECT_EQ(result.headerCandidates, c.expectedCandidates) << c.name;
        // Candidates alone do not set the flag: with 1 and 4 the list is filled while detected
        // stays false.
        EXPECT_EQ(result.detected, c.expectedType != StructureType::singleLevel) << c.name;
        const double confidence = c.expectedType == StructureType::multiLevel     ? 0.7
                                  : c.expectedType == StructureType::mergedHeader ? 0.8
                                                                                  : 0.0;
        // Exact equality suits a constant picked by type: candidates 1, 4, 5 expect the same 0.7
        // as 1, 2.
        EXPECT_EQ(result.confidence, confidence) << c.name;
    }
}

}  // namespace
}  // namespace tabulon::analysis
