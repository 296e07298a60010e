/*
 * Checks how the shared string references of a sheet are found and renumbered, once in the raw XML
 * text and once in a parsed document. Two helpers turn the result of either way into the same list
 * of strings, so that one table of sheets can hold both to the same answer. References that
 * readers could understand in different ways must make the whole scan fail, because a wrong guess
 * would attach a cell to another text.
 */
#include "workbook/write/shared_string_refs.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "workbook/part_documents.hpp"

namespace tabulon {
namespace {

const std::string head = R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)";

// The content goes straight under the root, so a case can put things before, after or outside of
// sheetData.
std::string sheet(const std::string& content) { return head + content + "</worksheet>"; }

// The references as "text@index", or the failure.
std::vector<std::string> textRefs(const std::string& xml, std::uint32_t entries = 10) {
    std::vector<std::string> refs;
    // The scan reports begin and end as offsets into the XML, which the helper cuts out beside the
    // parsed index. That shows both what a rewrite would replace and how it was read, as in
    // 0002@2. With the default of 10 entries the valid indexes are 0 to 9.
    Status status = forEachSharedStringRef(xml, entries, [&](const SharedStringRef& ref) {
        refs.push_back(xml.substr(ref.begin, ref.end - ref.begin) + "@" + std::to_string(ref.index));
    });
    // A failure discards the references gathered before it, so a case cannot pass on a partial
    // list.
    if (!status) return {"error"};
    return refs;
}

std::vector<std::string> documentRefs(const std::string& xml, std::uint32_t entries = 10) {
    pugi::xml_document document;
    // Answers differently from a refused reference, so that a sheet which does not parse is not
    // mistaken for one.
    if (!parsePartXml(xml, document)) return {"unparsed"};
    std::vector<std::string> refs;
    Status status =
        forEachSharedStringRef(document.document_element(), entries, [&](pugi::xml_node text, std::uint32_t index) {
            refs.push_back(std::string(text.value()) + "@" + std::to_string(index));
        });
    if (!status) return {"error"};
    return refs;
}

struct RefCase {
    const char* what;
    std::string xml;
    std::vector<std::string> expected;
};

// Both paths of the text scan (plain rows and the tokenizer) and the document walk find the cells
// the sheet reader reads, and refuse every value that readers could take differently.
TEST(SharedStringRefs, FoundWhereReadersFindThem) {
    // The expected lists rest on a few rules: only cells of type s count, a prefix on the element
    // or on the t attribute makes no difference, and a formula or an inline string beside the
    // value does not matter. The 9 in the first case is the last index that ten entries allow.
    const std::vector<RefCase> cases = {
        {"plain rows; numbers and other types are no references",
         sheet(R"(<sheetData><row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1"><v>7</v></c>)"
               R"(<c r="C1" t="str"><v>8</v></c><c r="D1" s="1" t="s"><v>0002</v></c></row>)"
               R"(<row r="2"><c r="A2" t="s"><f>A1</f><v>9</v></c></row></sheetData>)"),
         {"0@0", "0002@2", "9@9"}},
        {"prefixed names and attributes out of order, through the tokenizer",
         R"(<x:worksheet xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><x:sheetData>)"
         R"(<x:row><x:c x:t='s' r="A1"><x:v>3</x:v></x:c><x:c><x:v>4</x:v></x:c></x:row></x:sheetData></x:worksheet>)",
         {"3@3"}},
        {"a row the scanner leaves to the tokenizer, beside plain ones",
         sheet(R"(<sheetData><row r="1"><c t="s"><v>1</v></c></row>)"
               R"(<row r="2"><!-- note --><c t="s"><v>2</v></c><c t="s"><is><t>x</t></is></c></row>)"
               R"(<row r="3"><c t="s"><v>3</v></c></row></sheetData>)"),
         {"1@1", "2@2", "3@3"}},
        {"empty values refer to nothing",
         sheet(R"(<sheetData><row><c t="s"><v/></c><c t="s"><v></v></c><c t="s"/></row>)"
               R"(<row><x/><c t="s"><v/><!-- x --></c></row></sheetData>)"),
         {}},
        {"every sheetData counts; cells elsewhere do not",
         sheet(R"(<sheetData><row><c t="s"><v>1</v></c></row></sheetData><extLst><c t="s"><v>x</v></c></extLst>)"
               R"(<sheetData><row><c t="s"><v>5</v></c></row></sheetData>)"),
         {"1@1", "5@5"}},
    };
    for (const RefCase& c : cases) {
        // One expected list serves both ways, so a difference between them fails one of these two
        // lines.
        EXPECT_EQ(textRefs(c.xml), c.expected) << c.what;
        EXPECT_EQ(documentRefs(c.xml), c.expected) << c.what;
    }
}

TEST(SharedStringRefs, ValuesReadersMayTakeDifferentlyFail) {
    // Spaces, a sign, a decimal point, a second v and nodes around the digits are all refused,
    // though some readers would still get a number out of them. An index of 10 fails because the
    // table has ten entries, and the long number because it fits no index.
    for (const char* cell : {
             R"(<c t="s"><v> 1</v></c>)",
             R"(<c t="s"><v>1 </v></c>)",
             R"(<c t="s"><v>+1</v></c>)",
             R"(<c t="s"><v>1.0</v></c>)",
             R"(<c t="s"><v>10</v></c>)",  // past the table's end
             R"(<c t="s"><v>99999999999999999999999</v></c>)",
             R"(<c t="s"><v>1</v><v>2</v></c>)",
             R"(<c t="s"><v>1<x/></v></c>)",
             R"(<c t="s"><v><![CDATA[1]]></v></c>)",
             R"(<c t="s"><v><!-- x -->1</v></c>)",
         }) {
        std::string xml = sheet(std::string("<sheetData><row>") + cell + "</row></sheetData>");
        EXPECT_EQ(textRefs(xml), std::vector<std::string>{"error"}) << cell;
        EXPECT_EQ(documentRefs(xml), std::vector<std::string>{"error"}) << cell;
    }
    // The text scan takes the raw text: a reference fails there, while a comment after the digits
    // is left in place.
    EXPECT_EQ(textRefs(sheet(R"(<sheetData><row><c t="s"><v>&#49;</v></c></row></sheetData>)")),
              std::vector<std::string>{"error"});
    EXPECT_EQ(textRefs(sheet(R"(<sheetData><row><c t="s"><v>1<!-- x --></v></c></row></sheetData>)")),
              std::vector<std::string>{"1@1"});
    // A cell that is never closed fails as well, even though its value alone would be fine.
    EXPECT_EQ(textRefs(sheet("<sheetData><row><c t=\"s\"><v>1</v></row></sheetData>")),
              std::vector<std::string>{"error"});
}

TEST(SharedStringRefs, RenumberingChangesOnlyTheIndexes) {
    const std::string xml = sheet(
        R"(<sheetData><row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1"><v>3</v></c></row>)"
        "\n  <row r=\"2\"><!-- kept --><c r=\"A2\" t=\"s\" s=\"4\"><v>3</v></c><c r=\"B2\" t=\"s\"><v>03</v></c></row>"
        R"(</sheetData><mergeCells count="1"><mergeCell ref="A1:B1"/></mergeCells>)");
    // Read as old index to new index: 0 stays 0 and 3 becomes 1. Nothing refers to 1 or 2, so a 99
    // in the output would mean that the wrong slot was used.
    const std::vector<std::uint32_t> newIndex = {0, 99, 99, 1};
    Result<std::string> text = renumberSharedStringRefs(xml, newIndex);
    ASSERT_TRUE(text);
    // The number 3 in B1 stays because the cell has no type s, and 03 becomes a plain 1. The line
    // break, the spaces, the comment and the attribute order are all kept.
    EXPECT_EQ(*text, sheet(R"(<sheetData><row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1"><v>3</v></c></row>)"
                           "\n  <row r=\"2\"><!-- kept --><c r=\"A2\" t=\"s\" s=\"4\"><v>1</v></c><c r=\"B2\" "
                           "t=\"s\"><v>1</v></c></row>"
                           R"(</sheetData><mergeCells count="1"><mergeCell ref="A1:B1"/></mergeCells>)"));

    pugi::xml_document document;
    ASSERT_TRUE(parsePartXml(xml, document));
    // This form changes the document in place, where the other returns a new text.
    ASSERT_TRUE(renumberSharedStringRefs(document.document_element(), newIndex));
    pugi::xml_document expected;
    ASSERT_TRUE(parsePartXml(*text, expected));
    // Both sides go through the same parser and serializer, so only a real difference in content
    // can show.
    EXPECT_EQ(serializeXml(document), serializeXml(expected));
}

}  // namespace
}  // namespace tabulon
