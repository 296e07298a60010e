/*
 * Checks the JSON writer by comparing its output with exact expected text. Tables of cases go
 * through one helper, which writes a value both by reading it and by letting the writer consume a
 * copy, so the two routes must agree byte for byte. Further tests cover text encoded beforehand:
 * shared text that can be left out and spliced in later, and a large buffer that can become the
 * output itself. The last test pins the messages for values that JSON cannot represent.
 */
#include "json/writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

namespace tabulon::json {
namespace {

// One row of a table: a label for failure messages, the value to write and the exact text it must
// give.
struct EncodeCase {
    const char* name;
    Value value;
    std::string expected;
};

// Both ways of writing a value: reading it, and taking it apart.
void expectEncodings(const std::vector<EncodeCase>& cases) {
    for (const auto& c : cases) {
        Result<std::string> text = encode(c.value);
        // A failed assertion returns from this helper, so the rows after it are skipped while the
        // calling test carries on.
        ASSERT_TRUE(text.ok()) << c.name << ": " << text.error();
        EXPECT_EQ(*text, c.expected) << c.name;
        // The output starts with a character of its own, so a writer that replaced the string
        // instead of appending to it would be caught.
        std::string taken = "<";
        // The row is const and is still needed, so a temporary copy is handed over to be taken
        // apart.
        ASSERT_TRUE(appendValue(taken, Value(c.value)).ok()) << c.name;
        EXPECT_EQ(taken, "<" + c.expected) << c.name << ", taken apart";
    }
}

TEST(Writer, StructureAndScalars) {
    expectEncodings({
        {"null", Value(), "null"},
        {"true", true, "true"},
        {"false", false, "false"},
        {"zero", 0, "0"},
        {"negative", -42, "-42"},
        {"int64 min", std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
        {"int64 max", std::numeric_limits<std::int64_t>::max(), "9223372036854775807"},
        {"empty array", Array{}, "[]"},
        {"empty object", Object{}, "{}"},
        {"nested", Array{Array{"a", Value()}, Object{{"k", 1}}}, "[[\"a\",null],{\"k\":1}]"},
        // Keys go out in byte order whatever order they were set in; upper case sorts first.
        {"sorted keys", Object{{"total_rows", 2}, {"rows", Array{}}, {"sheet_name", "S"}, {"Z", 0}},
         "{\"Z\":0,\"rows\":[],\"sheet_name\":\"S\",\"total_rows\":2}"},
        {"key escaping", Object{{"<k>", true}}, "{\"\\u003ck\\u003e\":true}"},
    });
}

TEST(Writer, KeptTextIsSplicedOnceAndCopiedOtherwise) {
    auto owner = std::make_shared<const std::string>("[[\"a\"],[\"b\"]]");
    // The view points into the string that the shared pointer owns, which lets the test below tell
    // by address whether the text was shared or copied.
    const KeptText kept{owner, *owner};
    // Writing consumes the value, so each call gets a freshly built one. The same kept text sits
    // under two keys.
    auto value = [&] { return Value(Object{{"a", RawJson{{}, kept}}, {"b", 1}, {"c", RawJson{{}, kept}}}); };
    const std::string whole = "{\"a\":" + *owner + ",\"b\":1,\"c\":" + *owner + "}";

    std::string copied;
    ASSERT_TRUE(appendValue(copied, value()).ok());
    EXPECT_EQ(copied, whole);

    std::string out = "<";
    Splice splice;
    // With a splice to fill, one of the two kept texts is left out of the output and handed back
    // with its owner; the other is copied in, since a splice has room for one.
    ASSERT_TRUE(appendValue(out, value(), splice).ok());
    EXPECT_EQ(splice.kept.owner, owner);
    EXPECT_EQ(splice.kept.text.data(), owner->data());
    // The splice position counts from the start of the whole output, including the "<" that was
    // there before the call. Putting the text back at that point must give the complete document.
    EXPECT_EQ(out.substr(0, splice.at) + std::string(splice.kept.text) + out.substr(splice.at), "<" + whole);
}

TEST(Writer, LargePreEncodedTextTakenOver) {
    const std::string rows(std::size_t{3} << 20, '1');
    const std::string expected = "<{\"a\":1,\"rows\":" + rows + ",\"z\":\"x\"}";
    for (std::size_t room : {0, 8192}) {
        Value value = Object{{"a", 1}, {"rows", RawJson{rows}}, {"z", "x"}};
        // The capacity is set on the string already inside the value, so that the address read
        // next belongs to the buffer the writer receives.
        std::string& text = value.as<Object>()["rows"].as<RawJson>().text;
        text.reserve(rows.size() + room);
        const char* textBytes = text.data();
        std::string out = "<";
        ASSERT_TRUE(appendValue(out, std::move(value)).ok());
        EXPECT_EQ(out, expected) << room;
        // The output needs 24 bytes besides the rows: 15 in front, counting the "<", and 9 behind.
        // They fit in 8192 spare bytes, so the text can be shifted within its buffer; with no
        // spare room the address must differ.
        EXPECT_EQ(out.data() == textBytes, room != 0) << "the text's own buffer is used when it has room";
    }
}

// Fixed notation runs from 1e-6 up to, but not including, 1e21; outside that range an exponent is
// written, with its sign and without padding. Digits are the fewest that read back as the same
// double, so 0.1 + 0.2 needs all 17 of them.
TEST(Writer, Floats) {
    expectEncodings({
        {"zero", 0.0, "0"},
        {"negative zero", -0.0, "-0"},
        {"whole", 2.0, "2"},
        {"fraction", 0.7, "0.7"},
        {"shortest round trip", 0.1 + 0.2, "0.30000000000000004"},
        {"twelve and a half", 12.5, "12.5"},
        {"negative fraction", -1234.5678, "-1234.5678"},
        {"lower bound fixed", 1e-6, "0.000001"},
        {"below lower bound", 9.99e-7, "9.99e-7"},
        {"just below 1e21", 999999999999999900000.0, "999999999999999900000"},
        {"1e20", 1e20, "100000000000000000000"},
        {"1e21", 1e21, "1e+21"},
        {"mantissa with exponent", 1.5e300, "1.5e+300"},
        {"negative exponent form", -2.5e-10, "-2.5e-10"},
        {"smallest subnormal", 5e-324, "5e-324"},
        {"largest", std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {"2^53", 9007199254740992.0, "9007199254740992"},
    });
}

TEST(Writer, StringEscapes) {
    // The row with a zero byte passes an explicit length of 3, because a plain literal would end
    // at that first byte.
    expectEncodings({
        {"plain", "abc", "\"abc\""},
        {"empty", "", "\"\""},
        {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
        {"short escapes", "\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
        {"other controls", std::string("\x00\x01\x1f", 3), "\"\\u0000\\u0001\\u001f\""},
        {"delete unchanged", "\x7f", "\"\x7f\""},
        {"html", "<b>&</b>", "\"\\u003cb\\u003e\\u0026\\u003c/b\\u003e\""},
        {"slash unchanged", "a/b", "\"a/b\""},
        {"multibyte unchanged", "\u00e9\u4e2d\U0001F600", "\"\u00e9\u4e2d\U0001F600\""},
        {"line separators", "a\u2028b\u2029c", "\"a\\u2028b\\u2029c\""},
        {"neighbour of line separator", "\u2027\u202a", "\"\u2027\u202a\""},
    });
    // A view of nothing may have no data pointer.
    std::string out;
    appendString(out, std::string_view());
    EXPECT_EQ(out, "\"\"");
}

// After a bad byte, reading resumes at the very next one. A cut three-byte sequence therefore
// gives two replacements and leaves the following "x" intact.
TEST(Writer, InvalidUtf8BecomesOneReplacementPerByte) {
    expectEncodings({
        {"lone continuation", "a\x80z", "\"a\\ufffdz\""},
        {"bad lead", "\xff", "\"\\ufffd\""},
        {"truncated three-byte", "\xe4\xb8", "\"\\ufffd\\ufffd\""},
        {"truncated before ascii", "\xe4\xb8x", "\"\\ufffd\\ufffdx\""},
        {"overlong", "\xc0\x80", "\"\\ufffd\\ufffd\""},
        {"encoded surrogate", "\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},
        {"valid after invalid", "\xff\u00e9", "\"\\ufffd\u00e9\""},
    });
}

TEST(Writer, DateTimes) {
    // The last two fields are nanoseconds and the offset from UTC in seconds: 1000 ns gives
    // ".000001", and -(5 * 3600 + 30 * 60) = -19800 gives "-05:30". A zero offset is written as
    // "Z".
    expectEncodings({
        {"utc whole second", DateTime{2024, 5, 6, 10, 11, 12, 0, 0}, "\"2024-05-06T10:11:12Z\""},
        {"nine digits", DateTime{2024, 5, 6, 10, 11, 12, 123456789, 8 * 3600},
         "\"2024-05-06T10:11:12.123456789+08:00\""},
        {"trailing zeros removed", DateTime{2024, 5, 6, 10, 11, 12, 120000000, 0}, "\"2024-05-06T10:11:12.12Z\""},
        {"leading zeros kept", DateTime{2024, 5, 6, 10, 11, 12, 1000, 0}, "\"2024-05-06T10:11:12.000001Z\""},
        {"negative offset", DateTime{1999, 12, 31, 23, 59, 59, 0, -(5 * 3600 + 30 * 60)},
         "\"1999-12-31T23:59:59-05:30\""},
        {"year zero", DateTime{0, 1, 1, 0, 0, 0, 0, 0}, "\"0000-01-01T00:00:00Z\""},
        {"year 9999", DateTime{9999, 12, 31, 0, 0, 0, 0, 0}, "\"9999-12-31T00:00:00Z\""},
    });
}

TEST(Writer, UnencodableValuesFail) {
    const std::vector<std::pair<Value, std::string>> cases = {
        {std::numeric_limits<double>::quiet_NaN(), "cannot encode the number NaN"},
        {std::numeric_limits<double>::infinity(), "cannot encode the number +Inf"},
        {Object{{"a", Array{-std::numeric_limits<double>::infinity()}}}, "cannot encode the number -Inf"},
        {DateTime{10000, 1, 1, 0, 0, 0, 0, 0}, "cannot encode the date-time: year 10000 is outside 0 to 9999"},
        {DateTime{-1, 1, 1, 0, 0, 0, 0, 0}, "cannot encode the date-time: year -1 is outside 0 to 9999"},
    };
    for (const auto& [value, error] : cases) {
        Result<std::string> text = encode(value);
        ASSERT_FALSE(text.ok()) << error;
        EXPECT_EQ(text.error(), error);
    }
}

}  // namespace
}  // namespace tabulon::json
