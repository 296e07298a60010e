#include "workbook/write/shared_string_table.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tabulon {
namespace {

const std::string root = R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main")";

TEST(SharedStringTable, DroppingUnusedEntriesKeepsTheOthersAsStored) {
    const std::string items =
        "<si><t>keep</t></si>"
        "<si><t>drop</t></si>"
        "\n<si><r><rPr><b/></rPr><t>rich</t></r><phoneticPr fontId=\"1\"/></si>"
        "<si><t>keep</t></si>"
        "<si><r><t>rich, unused</t></r></si>"
        "<si><t xml:space=\"preserve\"> last </t></si>";
    Result<std::unique_ptr<SharedStringTable>> read = SharedStringTable::read(
        "<?xml version=\"1.0\"?>\n" + root + R"( count="9" uniqueCount="6">)" + items + "</sst>");
    ASSERT_TRUE(read);
    SharedStringTable& table = **read;
    EXPECT_EQ(table.indexOf("new, unused"), 6u);
    EXPECT_EQ(table.indexOf("new"), 7u);

    Result<std::vector<std::uint32_t>> newIndex =
        table.dropUnused({true, false, true, false, false, true, false, true});
    ASSERT_TRUE(newIndex);
    const std::vector<std::uint32_t> kept = {(*newIndex)[0], (*newIndex)[2], (*newIndex)[5], (*newIndex)[7]};
    EXPECT_EQ(kept, (std::vector<std::uint32_t>{0, 1, 2, 3}));
    for (std::uint32_t dropped : {1, 3, 4, 6}) EXPECT_GE((*newIndex)[dropped], 4u) << dropped;
    EXPECT_TRUE(table.changed());
    EXPECT_EQ(table.size(), 4u);

    // Texts are found at their new places; a dropped one comes back as a new entry.
    EXPECT_EQ(table.indexOf("keep"), 0u);
    EXPECT_EQ(table.indexOf("new"), 3u);
    EXPECT_EQ(table.indexOf("drop"), 4u);
    Result<std::string> written = table.write();
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, "<?xml version=\"1.0\"?>\n" + root + R"( count="5" uniqueCount="5">)" +
                            "<si><t>keep</t></si>"
                            "\n<si><r><rPr><b/></rPr><t>rich</t></r><phoneticPr fontId=\"1\"/></si>"
                            "<si><t xml:space=\"preserve\"> last </t></si>"
                            "<si><t>new</t></si><si><t>drop</t></si></sst>");
}

// Extensions stay the last child; a look-alike inside a text is no extension.
TEST(SharedStringTable, NewEntriesGoBeforeExtensions) {
    const std::string extensions = "<extLst><ext uri=\"{x}\"><y/></ext></extLst>";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"<si><t>a</t></si>" + extensions + "</sst>", "<si><t>a</t></si><si><t>b</t></si>" + extensions + "</sst>"},
        {"<si><t><![CDATA[<extLst>]]></t></si></sst>", "<si><t><![CDATA[<extLst>]]></t></si><si><t>b</t></si></sst>"},
        {extensions + "</sst>", "<si><t>b</t></si>" + extensions + "</sst>"},
    };
    for (const auto& [items, expected] : cases) {
        Result<std::unique_ptr<SharedStringTable>> table = SharedStringTable::read(root + ">" + items);
        ASSERT_TRUE(table) << items;
        (*table)->indexOf("b");
        Result<std::string> written = (*table)->write();
        ASSERT_TRUE(written);
        EXPECT_EQ(written->substr(written->find('>') + 1), expected) << items;
    }
}

}  // namespace
}  // namespace tabulon
