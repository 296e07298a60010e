/*
 * Turns two analysis results into JSON and checks the members by name: flag, structure type,
 * confidence and candidate rows.
 */
#include "api/header_analysis_json.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tabulon {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// Both text rows are candidates, yet the merged range starting in row 2 wins over the multi-level
// reading, hence merged_header with 0.8.
TEST(HeaderAnalysisToJson, Members) {
    const json::Value merged = headerAnalysisToJson(
        analysis::analyzeSheetStructure(Rows{{"Region", "Sales"}, {"North", "South"}}, std::vector<int>{2}));
    const auto& object = merged.as<json::Object>();
    ASSERT_EQ(object.size(), 4u);
    EXPECT_EQ(object.at("detected").as<bool>(), true);
    EXPECT_EQ(object.at("structure_type").as<std::string>(), "merged_header");
    EXPECT_EQ(object.at("confidence").as<double>(), 0.8);
    const auto& candidates = object.at("header_candidates").as<json::Array>();
    // Stops the test before the indexing below could run past a shorter array.
    ASSERT_EQ(candidates.size(), 2u);
    EXPECT_EQ(candidates[0].as<std::int64_t>(), 1);
    EXPECT_EQ(candidates[1].as<std::int64_t>(), 2);

    const json::Value empty = headerAnalysisToJson(analysis::analyzeSheetStructure(Rows{}, std::vector<int>{}));
    const auto& emptyObject = empty.as<json::Object>();
    EXPECT_EQ(emptyObject.at("detected").as<bool>(), false);
    EXPECT_EQ(emptyObject.at("structure_type").as<std::string>(), "single_level");
    EXPECT_EQ(emptyObject.at("confidence").as<double>(), 0.0);
    // With no candidates the member is still there, as an empty array.
    EXPECT_TRUE(emptyObject.at("header_candidates").as<json::Array>().empty());
}

}  // namespace
}  // namespace tabulon
