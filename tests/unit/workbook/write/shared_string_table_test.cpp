/*
 * Checks the table of shared strings from its XML through lookups, dropped entries and back to
 * XML. indexOf finds a text or adds it at the end, dropUnused renumbers what is left, and write
 * gives the whole part with new counts. For a later save, markSaved sets the point after which
 * writeAppended gives only the new entries, and that works only as long as nothing has been
 * dropped since.
 */
#include "workbook/write/shared_string_table.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tabulon {
namespace {

// Left open without the closing bracket, so that each test can add counts, end the tag or close
// the element at once.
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
    // The part has entries 0 to 5, so the first new text gets 6 and the next one 7.
    EXPECT_EQ(table.indexOf("new, unused"), 6u);
    EXPECT_EQ(table.indexOf("new"), 7u);

    // One flag for each entry, the two just added included. Of the two equal entries 0 and 3 only
    // the first is kept.
    Result<std::vector<std::uint32_t>> newIndex =
        table.dropUnused({true, false, true, false, false, true, false, true});
    ASSERT_TRUE(newIndex);
    // The result is indexed by the old position: 0, 2, 5 and 7 move together to 0, 1, 2 and 3.
    const std::vector<std::uint32_t> kept = {(*newIndex)[0], (*newIndex)[2], (*newIndex)[5], (*newIndex)[7]};
    EXPECT_EQ(kept, (std::vector<std::uint32_t>{0, 1, 2, 3}));
    // Dropped entries get a number past the four that remain, so it cannot be taken for the place
    // of a kept text.
    for (std::uint32_t dropped : {1, 3, 4, 6}) EXPECT_GE((*newIndex)[dropped], 4u) << dropped;
    EXPECT_TRUE(table.changed());
    EXPECT_EQ(table.size(), 4u);

    // Texts are found at their new places; a dropped one comes back as a new entry.
    EXPECT_EQ(table.indexOf("keep"), 0u);
    EXPECT_EQ(table.indexOf("new"), 3u);
    EXPECT_EQ(table.indexOf("drop"), 4u);
    Result<SharedStringTable::PartText> written = table.write();
    ASSERT_TRUE(written);
    // Kept entries come back as they were stored, with the line break before the formatted one,
    // its phonetic data and the preserved spaces. Both counts are now the five entries, in place
    // of 9 and 6.
    EXPECT_EQ(written->text, "<?xml version=\"1.0\"?>\n" + root + R"( count="5" uniqueCount="5">)" +
                                 "<si><t>keep</t></si>"
                                 "\n<si><r><rPr><b/></rPr><t>rich</t></r><phoneticPr fontId=\"1\"/></si>"
                                 "<si><t xml:space=\"preserve\"> last </t></si>"
                                 "<si><t>new</t></si><si><t>drop</t></si></sst>");
}

// Extensions stay the last child; a look-alike inside a text is no extension.
TEST(SharedStringTable, NewEntriesGoBeforeExtensions) {
    // The self-closing child and the braces give the scan something to step over inside the
    // extension.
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
        Result<SharedStringTable::PartText> written = (*table)->write();
        ASSERT_TRUE(written);
        // Compares only what follows the root's start tag, which ends at the first closing bracket
        // as these parts have no XML declaration.
        EXPECT_EQ(written->text.substr(written->text.find('>') + 1), expected) << items;
    }
}

struct Pieces {
    std::string head, items, tail;
};

// Splits a part by the sizes reported with it; the three pieces joined give the text again.
Pieces piecesOf(const SharedStringTable::PartText& part) {
    const std::string& t = part.text;
    return {t.substr(0, part.headSize), t.substr(part.headSize, t.size() - part.headSize - part.tailSize),
            t.substr(t.size() - part.tailSize)};
}

// What a save appends, after the part saved before, is what writing the whole part gives: the
// head with the new counts, the saved items and the new ones, the same tail.
TEST(SharedStringTable, AppendedPiecesFollowThePartAsSaved) {
    const std::vector<std::string> parts = {
        root + R"( count="1" uniqueCount="1"><si><t>a</t></si></sst>)",
        root + R"( count="0"/>)",
        root + "><si><t>a</t></si><extLst><ext uri=\"{x}\"/></extLst>\n</sst>",
        R"(<?xml version="1.0"?><x:sst xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><x:si><x:t>a</x:t></x:si></x:sst>)",
    };
    for (const std::string& xml : parts) {
        SCOPED_TRACE(xml);
        Result<std::unique_ptr<SharedStringTable>> read = SharedStringTable::read(xml);
        ASSERT_TRUE(read);
        SharedStringTable& table = **read;
        std::optional<SharedStringTable::StoredText> stored = table.storedText();
        // Only the second part has a self-closing tag and no end tag; the third has one inside its
        // extension but closes its root normally.
        if (xml.find("/>") != std::string::npos && xml.find("</") == std::string::npos) {
            EXPECT_FALSE(stored);  // a self-closing root is written otherwise
        } else {
            ASSERT_TRUE(stored);
            // Before any change the three pieces must join to exactly the XML that was read.
            EXPECT_EQ(std::string(stored->head) + std::string(stored->items) + std::string(stored->tail), xml);
        }

        const std::uint32_t first = table.indexOf("first");
        Result<SharedStringTable::PartText> saved = table.write();
        ASSERT_TRUE(saved);
        // Entries written so far count as saved from here, so what is appended later starts after
        // them.
        table.markSaved();
        EXPECT_FALSE(table.changed());
        // Looking up a saved text gives its old index and adds nothing, which leaves one new entry
        // to append.
        EXPECT_EQ(table.indexOf("first"), first);
        // The outer spaces call for xml:space, and the other characters for escaping.
        table.indexOf(" second & <third> ");
        Result<SharedStringTable::Appended> appended = table.writeAppended();
        Result<SharedStringTable::PartText> whole = table.write();
        ASSERT_TRUE(appended && whole);
        const Pieces before = piecesOf(*saved), after = piecesOf(*whole);
        EXPECT_EQ(appended->head, after.head);
        // Joining the saved items and the appended ones must give the items of a full write, byte
        // for byte.
        EXPECT_EQ(before.items + appended->items, after.items);
        EXPECT_EQ(appended->tail, after.tail);
        EXPECT_EQ(before.tail, after.tail);
        // Begins at the attribute and ends at the next opening bracket, so it also fits the part
        // whose elements have a prefix.
        EXPECT_NE(appended->items.find("xml:space=\"preserve\"> second &amp; &lt;third&gt; <"), std::string::npos);
    }
}

TEST(SharedStringTable, DroppedEntriesEndAppending) {
    Result<std::unique_ptr<SharedStringTable>> read =
        SharedStringTable::read(root + "><si><t>a</t></si><si><t>b</t></si></sst>");
    ASSERT_TRUE(read);
    SharedStringTable& table = **read;
    // True of a table just read, before anything is added.
    EXPECT_TRUE(table.onlyAppended());
    ASSERT_TRUE(table.dropUnused({true, false}));
    EXPECT_FALSE(table.onlyAppended());
    // With an entry gone the saved items are no longer the start of the new ones, so neither the
    // pieces to append nor the stored text is offered.
    EXPECT_FALSE(table.writeAppended());
    EXPECT_FALSE(table.storedText());
    table.markSaved();  // the whole part was saved again
    EXPECT_TRUE(table.onlyAppended());
}

}  // namespace
}  // namespace tabulon
