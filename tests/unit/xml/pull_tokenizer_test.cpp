/*
 * Pulls tokens from small XML documents and compares them, or the exact error text, with what is
 * expected. Most tests go through one helper that flattens the whole token stream into a string,
 * so a single comparison covers order, names, decoded values and the point of failure. The last
 * test calls the tokenizer directly, because skipping and attribute lookup depend on which start
 * tag is current.
 */
#include "xml/pull_tokenizer.hpp"

#include <gtest/gtest.h>

#include <string>

using tabulon::xml::PullTokenizer;

namespace {

// The tokens as one line: <local a=v> for a start tag (decoded attribute values, local names),
// </local> for an end tag, 'text' for text; "!" and the error text when the document fails.
std::string trace(std::string_view xml) {
    PullTokenizer tokenizer(xml);
    std::string out;
    for (;;) {
        // Each call moves to the next token, and the accessors below describe that token. The loop
        // ends only through the returns for the end of the document and for an error.
        switch (tokenizer.next()) {
        case PullTokenizer::Token::StartElement: {
            out.append("<").append(tokenizer.localName());
            std::vector<PullTokenizer::Attribute> attributes = tokenizer.attributes();
            for (const auto& a : attributes) {
                std::string value;
                // Attribute values are still raw after next() and are decoded here, so a bad
                // reference fails after the tag name was appended. That is why the &bogus; case
                // expects "<a!" while a tag malformed in its syntax leaves no trace of itself.
                if (!tokenizer.decodeAttribute(a.rawValue, value)) return out + "!" + tokenizer.error();
                out.append(" ").append(a.localName).append("=").append(value);
            }
            out += ">";
            break;
        }
        // A self-closing tag arrives here too, as a separate end token, so <a/> and <a></a> give
        // the same trace.
        case PullTokenizer::Token::EndElement: out.append("</").append(tokenizer.localName()).append(">"); break;
        // Every text token gets its own quotes, which makes splits visible: a comment between x
        // and y gives 'x''y', not 'xy'.
        case PullTokenizer::Token::Text: out.append("'").append(tokenizer.text()).append("'"); break;
        case PullTokenizer::Token::EndOfDocument: return out;
        // Output gathered so far is kept, so the expected string also shows which tokens came out
        // before the failure.
        case PullTokenizer::Token::Error: return out + "!" + tokenizer.error();
        }
    }
}

struct Case {
    const char* xml;
    const char* expected;
};

// White space outside the root element yields no token. In an attribute a literal tab becomes a
// space while &#10; stays a newline, and in text both \r\n and a lone \r become \n.
TEST(PullTokenizer, YieldsElementsAttributesAndText) {
    const Case cases[] = {
        {"<a/>", "<a></a>"},
        {"\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<a>x</a>\n", "<a>'x'</a>"},
        {"<x:row r=\"1\" x:spans='1:2'><x:c/></x:row>", "<row r=1 spans=1:2><c></c></row>"},
        {"<a   b = \"1\"\n\tc='2' />", "<a b=1 c=2></a>"},
        {"<a>&lt;&gt;&amp;&quot;&apos;</a>", "<a>'<>&\"''</a>"},
        {"<a>&#65;&#x42;&#x20AC;&#128512;</a>", "<a>'AB\xE2\x82\xAC\xF0\x9F\x98\x80'</a>"},
        {"<a b=\"x&amp;y&#10;z\tw\"/>", "<a b=x&y\nz w></a>"},
        {"<a>l1\r\nl2\rl3</a>", "<a>'l1\nl2\nl3'</a>"},
        {"<a><![CDATA[<b>&amp;]]></a>", "<a>'<b>&amp;'</a>"},
        {"<a>x<!-- <b> -->y<?pi z?></a>", "<a>'x''y'</a>"},
        {"<!DOCTYPE a SYSTEM \"a.dtd\"><a/>", "<a></a>"},
        {"<!DOCTYPE a [<!ELEMENT a ANY>]><a/>", "<a></a>"},
        {"<a><b>1</b><b/>2</a>", "<a><b>'1'</b><b></b>'2'</a>"},
    };
    for (const Case& c : cases) EXPECT_EQ(trace(c.xml), c.expected) << c.xml;
}

// Lines and columns count from 1 and point at the offending construct, not at where reading
// stopped: an unterminated comment after <a> is reported at column 4, where it opens. A bad
// reference fails its whole text run, so "a & b" yields no 'a' token first.
TEST(PullTokenizer, ReportsMalformedDocuments) {
    const Case cases[] = {
        {"", "!XML syntax error on line 1, column 1: no root element"},
        {"<a>", "<a>!XML syntax error on line 1, column 4: unexpected end of document inside element <a>"},
        {"<a></b>", "<a>!XML syntax error on line 1, column 4: element <a> closed by </b>"},
        {"<a/><b/>", "<a></a>!XML syntax error on line 1, column 5: more than one root element"},
        {"junk<a/>", "!XML syntax error on line 1, column 1: text before the root element"},
        {"<a/>\n\n  x", "<a></a>!XML syntax error on line 3, column 3: text after the root element"},
        {"<a b=1/>", "!XML syntax error on line 1, column 6: expected a quoted attribute value"},
        {"<a b=\"1\" b=\"2\"/>", "!XML syntax error on line 1, column 10: attribute 'b' given twice"},
        {"<a b=\"<\"/>", "!XML syntax error on line 1, column 7: '<' in an attribute value"},
        {"<a>&nbsp;</a>", "<a>!XML syntax error on line 1, column 4: undefined entity '&nbsp;'"},
        {"<a>&#0;</a>", "<a>!XML syntax error on line 1, column 4: invalid character reference '&#0;'"},
        {"<a>&#xD800;</a>", "<a>!XML syntax error on line 1, column 4: invalid character reference '&#xD800;'"},
        {"<a>a & b</a>", "<a>!XML syntax error on line 1, column 6: '&' without a reference"},
        {"<a b=\"&bogus;\"/>", "<a!XML syntax error on line 1, column 7: undefined entity '&bogus;'"},
        {"<a><!-- x</a>", "<a>!XML syntax error on line 1, column 4: unterminated comment"},
        {"<a><![CDATA[x</a>", "<a>!XML syntax error on line 1, column 4: unterminated CDATA section"},
        {"<1a/>", "!XML syntax error on line 1, column 2: invalid name '1a'"},
        {"<a></a></a>", "<a></a>!XML syntax error on line 1, column 8: end tag </a> without a start tag"},
        {"<a x=\"1\"y=\"2\"/>", "!XML syntax error on line 1, column 9: expected white space before an attribute"},
    };
    for (const Case& c : cases) EXPECT_EQ(trace(c.xml), c.expected) << c.xml;
}

TEST(PullTokenizer, RefusesEntityDeclarations) {
    // Nested entities multiply when expanded: here lol2 stands for three copies of lol, and
    // further levels would grow exponentially.
    const char* bomb =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n <!ENTITY lol \"lol\">\n"
        " <!ENTITY lol2 \"&lol;&lol;&lol;\">\n]>\n<sst><si><t>&lol2;</t></si></sst>";
    EXPECT_EQ(trace(bomb), "!XML syntax error on line 3, column 2: entity declarations are not allowed");
}

TEST(PullTokenizer, SkipsElementsAndLooksUpAttributesByLocalName) {
    PullTokenizer tokenizer("<r><c x:t=\"s&amp;\" r=\"A1\"><f>1+1</f><v>2</v></c><c r=\"B1\"/></r>");
    ASSERT_EQ(tokenizer.next(), PullTokenizer::Token::StartElement);
    ASSERT_EQ(tokenizer.next(), PullTokenizer::Token::StartElement);
    // Lookup ignores the x: prefix and returns the decoded value, so s&amp; comes back as s&.
    EXPECT_EQ(tokenizer.attribute("t").value_or("?"), "s&");
    EXPECT_EQ(tokenizer.attribute("r").value_or("?"), "A1");
    EXPECT_FALSE(tokenizer.attribute("s").has_value());
    // Skipping from a start tag consumes the children and the matching end tag, so the next token
    // is the second c.
    EXPECT_TRUE(tokenizer.skipElement());
    ASSERT_EQ(tokenizer.next(), PullTokenizer::Token::StartElement);
    EXPECT_TRUE(tokenizer.selfClosing());
    // The end token of a self-closing element must be consumed as well. Otherwise the next end tag
    // would be that of c, and the name check below would fail.
    EXPECT_TRUE(tokenizer.skipElement());
    EXPECT_EQ(tokenizer.next(), PullTokenizer::Token::EndElement);
    EXPECT_EQ(tokenizer.localName(), "r");
    EXPECT_EQ(tokenizer.next(), PullTokenizer::Token::EndOfDocument);
    // Reading past the end is allowed and keeps giving the same token.
    EXPECT_EQ(tokenizer.next(), PullTokenizer::Token::EndOfDocument);
}

}  // namespace
