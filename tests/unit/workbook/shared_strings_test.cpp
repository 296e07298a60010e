#include "workbook/shared_strings.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tabulon {
namespace {

std::vector<std::string> texts(const std::string& items) {
    const std::string xml = "<?xml version=\"1.0\"?><sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">" +
                            items + "</sst>";
    Result<SharedStrings> strings = SharedStrings::parse(xml);
    if (!strings) return {"error: " + strings.error()};
    std::vector<std::string> out;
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

TEST(SharedStrings, DamagedXmlFails) {
    EXPECT_EQ(texts("<si><t>open</si>"), std::vector<std::string>{
        "error: XML syntax error on line 1, column 104: element <t> closed by </si>"});
}

}  // namespace
}  // namespace tabulon
