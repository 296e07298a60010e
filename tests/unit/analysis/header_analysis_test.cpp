#include "workbook/analysis/header_analysis.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tabulon::analysis {
namespace {

using Rows = std::vector<std::vector<std::string>>;
using Ranges = std::vector<std::string>;

struct VerdictCase {
    const char* name;
    Rows rows;
    Ranges merged;
    StructureType expectedType;
    std::vector<int> expectedCandidates;
};

const std::vector<std::string> numbers = {"1", "2.5", "3"};

TEST(AnalyzeSheetStructure, Verdicts) {
    const VerdictCase cases[] = {
        {"no rows", {}, {"A1:D1"}, StructureType::singleLevel, {}},
        {"one text row with a merged title", {{"A", "B", "C", "D"}}, {"A1:D1"}, StructureType::singleLevel, {}},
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
        {"merged range from row 3", {numbers, numbers}, {"A3:B4"}, StructureType::mergedHeader, {}},
        {"merged range from row 4", {numbers, numbers}, {"A4:B4"}, StructureType::singleLevel, {}},
        {"merged range replaces multi-level",
         {{"Region", "Sales"}, {"North", "South"}},
         {"A1:B1"},
         StructureType::mergedHeader,
         {1, 2}},
        {"twelfth range counts",
         {numbers, numbers},
         {"A10:B10", "A11:B11", "A12:B12", "A13:B13", "A14:B14", "A15:B15", "A16:B16", "A17:B17", "A18:B18",
          "A19:B19", "A20:B20", "C2:D9"},
         StructureType::mergedHeader,
         {}},
        {"values only in row 7", {{}, {}, {}, {}, {}, {}, {"x"}}, {"$B$2:C3"}, StructureType::mergedHeader, {}},
        {"single-cell range", {numbers, numbers}, {"C3"}, StructureType::mergedHeader, {}},
        {"unreadable start cells never qualify",
         {numbers, numbers},
         {"A0:B1", ":B2", "1A:B2", "", "A1048577:B1"},
         StructureType::singleLevel,
         {}},
    };
    for (const auto& c : cases) {
        const HeaderAnalysis result = analyzeSheetStructure(c.rows, c.merged);
        EXPECT_EQ(structureTypeName(result.structureType), structureTypeName(c.expectedType)) << c.name;
        EXPECT_EQ(result.headerCandidates, c.expectedCandidates) << c.name;
        EXPECT_EQ(result.detected, c.expectedType != StructureType::singleLevel) << c.name;
        const double confidence = c.expectedType == StructureType::multiLevel     ? 0.7
                                  : c.expectedType == StructureType::mergedHeader ? 0.8
                                                                                  : 0.0;
        EXPECT_EQ(result.confidence, confidence) << c.name;
    }
}

TEST(AnalyzeSheetStructure, JsonObject) {
    const json::Value merged = headerAnalysisToJson(analyzeSheetStructure(
        Rows{{"Region", "Sales"}, {"North", "South"}}, Ranges{"A2:B2"}));
    const auto& object = merged.as<json::Object>();
    ASSERT_EQ(object.size(), 4u);
    EXPECT_EQ(object.at("detected").as<bool>(), true);
    EXPECT_EQ(object.at("structure_type").as<std::string>(), "merged_header");
    EXPECT_EQ(object.at("confidence").as<double>(), 0.8);
    const auto& candidates = object.at("header_candidates").as<json::Array>();
    ASSERT_EQ(candidates.size(), 2u);
    EXPECT_EQ(candidates[0].as<std::int64_t>(), 1);
    EXPECT_EQ(candidates[1].as<std::int64_t>(), 2);

    const json::Value empty = headerAnalysisToJson(analyzeSheetStructure(Rows{}, Ranges{}));
    const auto& emptyObject = empty.as<json::Object>();
    EXPECT_EQ(emptyObject.at("detected").as<bool>(), false);
    EXPECT_EQ(emptyObject.at("structure_type").as<std::string>(), "single_level");
    EXPECT_EQ(emptyObject.at("confidence").as<double>(), 0.0);
    EXPECT_TRUE(emptyObject.at("header_candidates").as<json::Array>().empty());
}

}  // namespace
}  // namespace tabulon::analysis
