/*
 * Checks how text is made fit for XML: appendXmlEscaped adds an escaped copy of its input to a
 * string, in a form for element content or for attribute values, and xmlCanCarry tells whether a
 * code point may appear in XML 1.0 at all. What cannot be carried comes out as U+FFFD.
 */
#include "text/xml_text.hpp"

#include <string>

#include <gtest/gtest.h>

namespace tabulon::text {
namespace {

// Attributes need more escapes than content, since a parser turns a raw tab or line feed there
// into a space and a raw quote ends the value. A carriage return is written as &#13; in both,
// because a parser would read a raw one as a line feed.
TEST(XmlText, EscapesForContentAndAttributes) {
    struct Case {
        std::string input;
        std::string content;
        std::string attribute;
    } cases[] = {
        {"plain \xC3\xA4\xE2\x82\xAC\xF0\x9F\x93\x88", "plain \xC3\xA4\xE2\x82\xAC\xF0\x9F\x93\x88",
         "plain \xC3\xA4\xE2\x82\xAC\xF0\x9F\x93\x88"},
        {"a<b>&\"c\"'", "a&lt;b&gt;&amp;\"c\"'", "a&lt;b&gt;&amp;&quot;c&quot;'"},
        {"t\tl\nr\r", "t\tl\nr&#13;", "t&#9;l&#10;r&#13;"},
        {std::string("nul\0\x1F\x7F", 6), "nul\xEF\xBF\xBD\xEF\xBF\xBD\x7F", "nul\xEF\xBF\xBD\xEF\xBF\xBD\x7F"},
        {"\xEF\xBF\xBE\xEF\xBF\xBD", "\xEF\xBF\xBD\xEF\xBF\xBD", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // U+FFFE stays out
        {"\xC0\xAF|\xED\xA0\x80|\xE2\x82",
         "\xEF\xBF\xBD\xEF\xBF\xBD|\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD|\xEF\xBF\xBD\xEF\xBF\xBD",
         "\xEF\xBF\xBD\xEF\xBF\xBD|\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD|\xEF\xBF\xBD\xEF\xBF\xBD"},  // one per bad byte
    };
    for (const Case& c : cases) {
        // Both strings start with a raw "<" that must survive, which shows that the function
        // appends and leaves earlier text unescaped.
        std::string content = "<", attribute = "<";
        appendXmlEscaped(content, c.input, XmlEscape::content);
        appendXmlEscaped(attribute, c.input, XmlEscape::attribute);
        EXPECT_EQ(content, "<" + c.content) << c.input;
        EXPECT_EQ(attribute, "<" + c.attribute) << c.input;
    }
}

TEST(XmlText, CarriesWhatXmlOneAllows) {
    for (char32_t c : {U'\t', U'\n', U'\r', U' ', char32_t(0xD7FF), char32_t(0xE000), char32_t(0xFFFD),
                       char32_t(0x10000), char32_t(0x10FFFF)})
        EXPECT_TRUE(xmlCanCarry(c)) << std::hex << unsigned(c);
    // These sit just outside the permitted ranges: 0x1F before the space, both ends of the
    // surrogates, the two noncharacters after U+FFFD, and the first value past Unicode.
    for (char32_t c : {char32_t(0), char32_t(0x1F), char32_t(0xD800), char32_t(0xDFFF), char32_t(0xFFFE),
                       char32_t(0xFFFF), char32_t(0x110000)})
        EXPECT_FALSE(xmlCanCarry(c)) << std::hex << unsigned(c);
}

}  // namespace
}  // namespace tabulon::text
