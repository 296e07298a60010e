/*
 * Exercises the JSON reader at three levels. scanValue checks the syntax of the first value and
 * returns where it ends, readValue builds a Value from the text, and Cursor steps through an array
 * element by element. Error texts are compared word for word, and values are checked by writing
 * them back with encode.
 */
#include "json/reader.hpp"
#include "json/writer.hpp"

#include <gtest/gtest.h>

#include <tuple>

namespace tabulon::json {
namespace {

using namespace std::string_literals;

TEST(Reader, SyntaxErrorTexts) {
    // Text with nothing but white space gives "EOF", while text that ends after a value has begun
    // gives "unexpected EOF". Otherwise the first character that cannot continue the value is
    // named, along with the place it was found in. In "[01]" the 0 is already a complete number,
    // so the 1 is reported as following an array element. The s suffix on the zero byte keeps it
    // in the string, which would otherwise be empty.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "EOF"},
        {" \t\r\n", "EOF"},
        {"x", "invalid character 'x' looking for beginning of value"},
        {"  }", "invalid character '}' looking for beginning of value"},
        {"[1,]", "invalid character ']' looking for beginning of value"},
        {"[,", "invalid character ',' looking for beginning of value"},
        {"{x", "invalid character 'x' looking for beginning of object key string"},
        {"{\"a\":1,}", "invalid character '}' looking for beginning of object key string"},
        {"{\"a\" 1", "invalid character '1' after object key"},
        {"{\"a\":1 \"b\"", "invalid character '\"' after object key:value pair"},
        {"{\"a\":1]", "invalid character ']' after object key:value pair"},
        {"[1 2]", "invalid character '2' after array element"},
        {"[01]", "invalid character '1' after array element"},
        {"[1}", "invalid character '}' after array element"},
        {"\"a\nb\"", "invalid character '\\n' in string literal"},
        {"\"\x01\"", "invalid character '\\x01' in string literal"},
        {"\"\\q\"", "invalid character 'q' in string escape code"},
        {"\"\\u12x4\"", "invalid character 'x' in \\u hexadecimal character escape"},
        {"-x", "invalid character 'x' in numeric literal"},
        {"[-]", "invalid character ']' in numeric literal"},
        {"1.x", "invalid character 'x' after decimal point in numeric literal"},
        {"1ex", "invalid character 'x' in exponent of numeric literal"},
        {"1e+]", "invalid character ']' in exponent of numeric literal"},
        {"tx", "invalid character 'x' in literal true (expecting 'r')"},
        {"[fals0]", "invalid character '0' in literal false (expecting 'e')"},
        {"nUll", "invalid character 'U' in literal null (expecting 'u')"},
        // The offending character, quoted as in a quoted text when it does not print.
        {"\0"s, "invalid character '\\x00' looking for beginning of value"},
        {"'", "invalid character '\\'' looking for beginning of value"},
        {"\\", "invalid character '\\\\' looking for beginning of value"},
        {"\x7f", "invalid character '\\x7f' looking for beginning of value"},
        {"\u00e9", "invalid character '\u00e9' looking for beginning of value"},
        {"\xff", "invalid character '\\xff' looking for beginning of value"},
        {"\u00a0", "invalid character '\\u00a0' looking for beginning of value"},
        {"\ufeff{}", "invalid character '\\ufeff' looking for beginning of value"},
        {"\U000e0001", "invalid character '\\U000e0001' looking for beginning of value"},
        // Ending inside the value.
        {"{", "unexpected EOF"},
        {"[1,2", "unexpected EOF"},
        {"{\"a\":", "unexpected EOF"},
        {"{\"a\"", "unexpected EOF"},
        {"\"abc", "unexpected EOF"},
        {"\"\\", "unexpected EOF"},
        {"\"\\u12", "unexpected EOF"},
        {"-", "unexpected EOF"},
        {"1.", "unexpected EOF"},
        {"1e-", "unexpected EOF"},
        {"nul", "unexpected EOF"},
        {"[1", "unexpected EOF"},
    };
    for (const auto& [text, error] : cases) {
        Result<std::size_t> end = scanValue(text);
        ASSERT_FALSE(end.ok()) << text;
        EXPECT_EQ(end.error(), error) << text;
    }
}

TEST(Reader, OnlyTheFirstValueIsRead) {
    // The number is the offset just past the first value, with leading white space counted: "
    // true false" gives 2 + 4 = 6. What follows is not examined, so even "{broken" does no harm. A
    // leading zero ends its number, hence 1 for "0123".
    const std::vector<std::pair<std::string, std::size_t>> cases = {
        {"{\"file_path\":\"a\"} {broken", 17},
        {"123abc", 3},
        {"0123", 1},
        {"  true false", 6},
        {"null", 4},
        {"-0.5e+3,", 7},
        {"\"\xff\xfe\"x", 4},  // invalid UTF-8 inside a string is not a syntax error
        {"[[[]],{}]]", 9},
        {"{\"a\":[1,{\"b\":null}],\"c\":\"\\u00e9\\n\"}", 35},
    };
    for (const auto& [text, expected] : cases) {
        Result<std::size_t> end = scanValue(text);
        ASSERT_TRUE(end.ok()) << text << ": " << end.error();
        EXPECT_EQ(*end, expected) << text;
    }
}

TEST(Reader, DeepNestingIsScannedWithoutRecursion) {
    // Scanning has no depth limit at 200000 levels, unlike readValue, which stops at maxReadDepth.
    // A stack frame for each level could exhaust the stack here.
    const std::string deep = std::string(200000, '[') + std::string(200000, ']');
    Result<std::size_t> end = scanValue(deep);
    ASSERT_TRUE(end.ok());
    EXPECT_EQ(*end, deep.size());
}

// Reading then writing shows what the reader made of strings, numbers and duplicates.
TEST(Reader, ValuesReadBack) {
    // A surrogate pair joins into one character, and a lone half becomes U+FFFD without swallowing
    // the escape after it. Each invalid byte is replaced on its own, so \xed\xa0\x80 gives three
    // replacements. Of duplicate keys the last value wins, and keys come out sorted. The 64-bit
    // integer limits survive exactly; one past the upper limit is kept as a double and prints
    // rounded. 1E-400 is too small for a double and becomes 0 without an error.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"\"\\u00e9\\t\\/\\\"\\\\\"", "\"\u00e9\\t/\\\"\\\\\""},
        {"\"\\ud83d\\ude00\"", "\"\U0001F600\""},
        {"\"\\ud800x\"", "\"\ufffdx\""},
        {"\"\\udc00\"", "\"\ufffd\""},
        {"\"\\ud800\\ud800\"", "\"\ufffd\ufffd\""},
        {"\"\\ud800\\u0041\"", "\"\ufffdA\""},
        {"\"a\xffz\xe4\xb8\"", "\"a\ufffdz\ufffd\ufffd\""},
        {"\"\xed\xa0\x80\"", "\"\ufffd\ufffd\ufffd\""},
        {"{\"b\":1,\"a\":2,\"b\":3}", "{\"a\":2,\"b\":3}"},
        {"[9223372036854775807,-9223372036854775808]", "[9223372036854775807,-9223372036854775808]"},
        {"9223372036854775808", "9223372036854776000"},
        {"[1.0,1e2,0,-0,-0.0,1E-400,0.1e1]", "[1,100,0,-0,-0,0,1]"},
        {" [ true , false , null ] ", "[true,false,null]"},
    };
    for (const auto& [text, expected] : cases) {
        Result<Value> value = readValue(text);
        ASSERT_TRUE(value.ok()) << text << ": " << value.error();
        Result<std::string> written = encode(*value);
        ASSERT_TRUE(written.ok()) << text;
        EXPECT_EQ(*written, expected) << text;
    }
}

TEST(Reader, AStringReadInPartKeepsItsFirstBytesAndLeavesTheCursorAfterIt) {
    // The limit counts decoded bytes, not characters or source text. In the second case é decodes
    // to c3 a9 and a limit of 3 keeps only c3, so the result may end inside a character. The
    // invalid byte \xff first becomes ef bf bd, of which a limit of 2 keeps ef after the a. That
    // literal is split in two because b and c would otherwise be read as further hex digits of the
    // escape.
    const std::vector<std::tuple<std::string, std::size_t, std::string>> cases = {
        {"\"abcdef\"", 3, "abc"},
        {"\"ab\\u00e9cd\"", 3, "ab\xc3"},
        {"\"ab\\n\\\"cd\"", 4, "ab\n\""},
        {"\"a\xff"
         "bc\"",
         2, "a\xef"},
        {"\"abc\"", 0, ""},
        {"\"abc\"", 10, "abc"},
    };
    for (const auto& [text, kept, expected] : cases) {
        // The 7 after the string shows whether the cursor skipped the part that was not kept.
        const std::string list = "[" + text + ",7]";
        Cursor cursor(list);
        cursor.enterArray();
        // nextElement comes before each read: it moves past the separator and tells whether
        // another element follows.
        ASSERT_TRUE(cursor.nextElement());
        // The old content shows that readString replaces its output, even with a limit of 0.
        std::string out = "left over";
        cursor.readString(out, kept);
        EXPECT_EQ(out, expected) << text;
        ASSERT_TRUE(cursor.nextElement()) << text;
        EXPECT_EQ(cursor.readNumber(), "7") << text;
    }
}

TEST(Reader, ValueErrors) {
    // A number too large for a double is refused and quoted as written. The second one is about
    // -1.2e319, past the limit of roughly 1.8e308, though its exponent alone would fit.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"[1e400]", "number 1e400 is out of range"},
        {"-12345678901234567890e300", "number -12345678901234567890e300 is out of range"},
        {std::string(maxReadDepth + 1, '[') + std::string(maxReadDepth + 1, ']'), "nesting deeper than 1000 levels"},
        {"[1,", "unexpected EOF"},
    };
    for (const auto& [text, error] : cases) {
        Result<Value> value = readValue(text);
        ASSERT_FALSE(value.ok()) << text;
        EXPECT_EQ(value.error(), error);
    }
    // The depth limit is inclusive: exactly maxReadDepth levels are read, and one more is refused
    // above.
    EXPECT_TRUE(readValue(std::string(maxReadDepth, '[') + std::string(maxReadDepth, ']')).ok());
    // Too small is no error, only too large: this value lies below the smallest double and is
    // still accepted.
    EXPECT_TRUE(readValue("0.00000000000000000000000000001e-300").ok());
}

}  // namespace
}  // namespace tabulon::json
