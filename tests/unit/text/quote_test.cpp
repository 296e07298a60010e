/*
 * Table tests for two ways of showing text: quoteText wraps a whole string in double quotes, and
 * quoteCharacter wraps the first character of one in single quotes. Inputs are mostly raw UTF-8
 * bytes, so printable characters, unprintable ones and malformed sequences can sit side by side
 * and be told apart by the escape they come back with.
 */
#include "text/quote.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace tabulon {
namespace {

TEST(QuoteText, Escapes) {
    // The length in std::string("nul\0", 4) keeps the zero byte, which would otherwise end the
    // string. The literal before "A" is split because A is a hex digit and would be read as part
    // of \x82.
    const std::pair<std::string, std::string> cases[] = {
        {"", "\"\""},
        {"plain A1", "\"plain A1\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"back\\slash", "\"back\\\\slash\""},
        {"\a\b\f\n\r\t\v", "\"\\a\\b\\f\\n\\r\\t\\v\""},
        {std::string("nul\0", 4), "\"nul\\x00\""},
        {"\x1b\x7f", "\"\\x1b\\x7f\""},
        {"\xc2\x85", "\"\\u0085\""},              // C1 control
        {"\xc2\xa0", "\"\\u00a0\""},              // no-break space is not printable
        {"\xc2\xad", "\"\\u00ad\""},              // soft hyphen (format character)
        {"\xe2\x80\xa8", "\"\\u2028\""},          // line separator
        {"\xef\xbb\xbf", "\"\\ufeff\""},          // byte order mark
        {"\xf3\xa0\x80\x81", "\"\\U000e0001\""},  // language tag
        {"\xf4\x8f\xbf\xbf", "\"\\U0010ffff\""},  // noncharacter
        {"\xee\x80\x80", "\"\\ue000\""},          // private use
        {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\""},
        {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},  // a real U+FFFD prints
        {"\xff", "\"\\xff\""},
        {"\xc3", "\"\\xc3\""},                             // cut short
        {"\xc0\xaf", "\"\\xc0\\xaf\""},                    // overlong
        {"\xed\xa0\x80", "\"\\xed\\xa0\\x80\""},           // surrogate
        {"\xf4\x90\x80\x80", "\"\\xf4\\x90\\x80\\x80\""},  // beyond U+10FFFF
        {"\xe2\x82"
         "A",
         "\"\\xe2\\x82A\""},
        {"/api/v1/health", "\"/api/v1/health\""},
        {"\u200b", "\"\\u200b\""},  // zero-width space (format character)
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(text::quoteText(input), expected) << input;
}

// The delimiter decides which quote is escaped, so here ' gets a backslash and " does not. C3 A9
// followed by x yields both bytes of the first character, not one byte.
TEST(QuoteCharacter, OneCharacterInSingleQuotes) {
    const std::pair<std::string, std::string> cases[] = {
        {"x", "'x'"},
        {"xyz", "'x'"},
        {"'", "'\\''"},
        {"\"", "'\"'"},
        {"\n", "'\\n'"},
        {std::string("\0", 1), "'\\x00'"},
        {"\xc3\xa9x", "'\xc3\xa9'"},
        {"\xc2\xa0", "'\\u00a0'"},
        {"\xff", "'\\xff'"},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(text::quoteCharacter(input), expected) << input;
}

}  // namespace
}  // namespace tabulon
