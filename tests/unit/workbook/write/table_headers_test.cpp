/*
 * Feeds current column names and the header values written over them to one call, and expects a
 * full list of names that stay distinct even when letter case is ignored.
 */
#include "workbook/write/table_headers.hpp"

#include <gtest/gtest.h>

namespace tabulon {
namespace {

TEST(TableHeaders, WrittenHeadersGetUniqueNames) {
    const std::optional<std::string> none;
    struct Case {
        std::vector<std::string> names;
        // Runs parallel to names. An empty optional leaves the column alone, while an empty string
        // asks for a generated name: Column plus a number that starts at the column's position and
        // counts up past names in use.
        std::vector<std::optional<std::string>> written;
        // Clashing names get a number from 2 upwards: x, X, x becomes x, X2, x3, because X2
        // already blocks x2.
        std::vector<std::string> expected;
    } cases[] = {
        {{"Name", "Age"}, {"Person", none}, {"Person", "Age"}},
        // Renamed together, the columns may swap names.
        {{"Name", "Age"}, {"Age", "Name"}, {"Age", "Name"}},
        // A column not written, or written with its own name, keeps it.
        {{"Name", "Age"}, {"age", none}, {"age2", "Age"}},
        {{"Name", "Age"}, {"Age", "Age"}, {"Age2", "Age"}},
        {{"Name", "Age"}, {"Name", "NAME"}, {"Name", "NAME2"}},
        {{"A", "B", "C", "D"}, {"x", "X", "x", "B"}, {"x", "X2", "x3", "B"}},
        {{"A", "Name2", "C"}, {"Name", none, "name"}, {"Name", "Name2", "name3"}},
        {{"A", "B", "C"}, {"", none, ""}, {"Column1", "B", "Column3"}},
        {{"A", "Column1", "C"}, {"", none, "Column"}, {"Column2", "Column1", "Column"}},
        {{"A", "Column3", "C"}, {"", none, ""}, {"Column1", "Column3", "Column4"}},
        {{"A", "B", "Column2", "D"}, {"", "", none, ""}, {"Column1", "Column3", "Column2", "Column4"}},
        {{"\xC3\x84rger", "B"},
         {none, "\xC3\xA4RGER"},
         {"\xC3\x84rger",
          "\xC3\xA4RGER"
          "2"}},  // Ärger
    };
    for (const Case& c : cases) {
        EXPECT_EQ(uniqueColumnNames(c.names, c.written), c.expected) << testing::PrintToString(c.written);
    }
}

}  // namespace
}  // namespace tabulon
