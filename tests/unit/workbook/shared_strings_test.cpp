/*
 * Parses small shared-string tables and compares the text of each item, in order, with what is
 * expected. The helper texts() wraps items into a table and returns either the texts or one error
 * entry, so success and failure are compared as the same kind of list. The last test uses
 * parseLeading, which stops after a given number of items and so can read a table that is cut off
 * behind them.
 */
#include "workbook/shared_strings.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tabulon {
namespace {

std::vector<std::string> texts(const std::string& items) {
    const std::string xml =
        "<?xml version=\"1.0\"?><sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">" + items +
        "</sst>";
    Result<SharedStrings> strings = SharedStrings::parse(xml);
    if (!strings) return {"error: " + strings.error()};
    std::vector<std::string> out;
    // The texts are copied into strings, which outlive the table they came from.
    for (std::size_t i = 0; i < strings->size(); ++i) out.emplace_back(strings->at(i));
    return out;
}

TEST(SharedStrings, TextsAsStoredOrPutTogether) {
    // Texts read in place, decoded, joined from runs, and empty, side by side, so that each
    // kind's place in the table is checked against its neighbours.
    EXPECT_EQ(texts("<si><t>plain</t></si>"
                    "<si><t>a &amp; b &#x41;</t></si>"
                    "<si><r><rPr><b/></rPr><t>Ri</t></r><r><t xml:space=\"preserve\">ch </t></r>"
                    "<rPh sb=\"0\" eb=\"1\"><t>skipped</t></rPh><phoneticPr fontId=\"1\"/></si>"
                    "<si/><si><t/></si><si><t></t></si>"
                    "<si><t>x<![CDATA[<y>]]>z</t></si>"
                    "<si><t>last</t></si>"),
              (std::vector<std::string>{"plain", "a & b A", "Rich ", "", "", "", "x<y>z", "last"}));
}

// An escape uses up both its underscores, so in _x0041_x0042_ the second has no opening one and
// stays as text. A decoded underscore is not read again: _x005F_x000D_ gives _x000D_. Two
// surrogate halves in a row join into one character of four UTF-8 bytes, while a half on its own
// becomes U+FFFD. A capital X, or fewer than four hex digits, is no escape.
TEST(SharedStrings, EscapesDecoded) {
    struct Case {
        const char* item;
        // A string with its own length, since one expected text begins with a zero byte and would
        // be empty as a C string.
        std::string want;
    } cases[] = {
        {"<t>cr_x000D_lf</t>", "cr\rlf"},
        {"<t>_x0000__x0001__x001f__xFFFE__xffff_</t>", std::string("\0\x01\x1F\xEF\xBF\xBE\xEF\xBF\xBF", 9)},
        {"<t>_x0041__x00e9__x20AC_</t>", "A\xC3\xA9\xE2\x82\xAC"},
        {"<t>_x005F_x000D_ _x005f_x0041_</t>", "_x000D_ _x0041_"},
        {"<t>_x0041_x0042_</t>", "Ax0042_"},
        {"<t>_x00D_ _x000G_ _X000D_ _x000D _x_</t>", "_x00D_ _x000G_ _X000D_ _x000D _x_"},
        {"<t>_xD83D__xDE00_ _xd83d__xde00_</t>", "\xF0\x9F\x98\x80 \xF0\x9F\x98\x80"},
        {"<t>_xD83D_x _xD83D__x0041_ _xDE00_ _xDE00__xD83D_</t>",
         "\xEF\xBF\xBDx \xEF\xBF\xBD"
         "A \xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD"},
        // Escapes are read after the XML's own references, in every form a text takes.
        {"<t>&amp;_x0041_&#95;x0042_</t>", "&AB"},
        {"<t>a_x000D_\r\nb</t>", "a\r\nb"},
        {"<t><![CDATA[_x0041_<]]></t>", "A<"},
        {"<r><t>_x0041_</t></r><r><t>&lt;_x0042_</t></r>", "A<B"},
        {"<r><t>a&amp;b</t></r>\r\n<r><t>c&lt;d</t></r>", "a&bc<d"},
        {"<t>_x0041_</t><rPh sb=\"0\" eb=\"1\"><t>_x0042_</t></rPh>", "A"},
    };
    std::string items;
    std::vector<std::string> want;
    for (const Case& c : cases) {
        // A plain item follows each case, so a decoded text of the wrong length would also show in
        // its neighbour.
        items += std::string("<si>") + c.item + "</si><si><t>plain</t></si>";
        want.insert(want.end(), {c.want, "plain"});
        EXPECT_EQ(texts(std::string("<si>") + c.item + "</si>"), std::vector<std::string>{c.want}) << c.item;
    }
    EXPECT_EQ(texts(items), want);
}

// The header takes 92 characters and the item 11 up to its wrong end tag, hence column 104.
TEST(SharedStrings, DamagedXmlFails) {
    EXPECT_EQ(texts("<si><t>open</si>"),
              std::vector<std::string>{"error: XML syntax error on line 1, column 104: element <t> closed by </si>"});
}

TEST(SharedStrings, LeadingItemsOfACutPart) {
    // A part cut anywhere past the items asked for; what lies beyond them is never looked at.
    const std::string whole =
        "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><si><t>a</t></si>"
        "<si><r><t>b</t></r><r><t>c</t></r></si><si><t>d_x0041_</t></si><si><t>e</t></si></sst>";
    // Ends just after the start tag of the fourth text, so three items are complete and the fourth
    // is not.
    const std::string cut = whole.substr(0, whole.find("<t>e<") + 3);
    struct Case {
        std::string xml;
        std::size_t items;
        std::vector<std::string> want;
    } cases[] = {
        {cut, 1, {"a"}},
        {cut, 3, {"a", "bc", "dA"}},
        {whole, 9, {"a", "bc", "dA", "e"}},  // fewer when the table holds fewer
        {cut.substr(0, 10), 0, {}},
    };
    for (const Case& c : cases) {
        Result<SharedStrings> strings = SharedStrings::parseLeading(c.xml, c.items);
        ASSERT_TRUE(strings) << c.items;
        std::vector<std::string> got;
        for (std::size_t i = 0; i < strings->size(); ++i) got.emplace_back(strings->at(i));
        EXPECT_EQ(got, c.want) << c.items;
    }
    // Running into the cut is an error, not a shorter list; fewer items are accepted only where
    // the table itself ends, as with nine asked of the whole.
    EXPECT_FALSE(SharedStrings::parseLeading(cut, 4)) << "the cut falls inside the fourth item";
}

}  // namespace
}  // namespace tabulon
