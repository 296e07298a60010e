/*
 * Covers the decoding of percent escapes and the search for one value in a query string.
 * percentDecode reports a broken escape as an error, whereas firstQueryValue skips the pair that
 * holds it and goes on to the next.
 */
#include "http/url_decoding.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tabulon::http {
namespace {

// Hex digits may be in either case. The plus mode affects only a bare plus sign: %2B gives a plus
// even where a plus means a space. An escape cut short at the end of the text is an error.
TEST(UrlDecoding, PercentDecode) {
    struct Case {
        const char* in;
        PlusSign plus;
        std::optional<std::string> want;  // nothing: "invalid URL escape"
    } cases[] = {
        {"/a%20b", PlusSign::literal, "/a b"},
        {"a+b", PlusSign::literal, "a+b"},
        {"a+b", PlusSign::space, "a b"},
        {"%2B%2b", PlusSign::space, "++"},
        {"%e4%B8%ad", PlusSign::literal, "\xe4\xb8\xad"},
        {"%00", PlusSign::literal, std::string(1, '\0')},
        {"", PlusSign::space, ""},
        {"%", PlusSign::literal, std::nullopt},
        {"%4", PlusSign::literal, std::nullopt},
        {"%G0", PlusSign::space, std::nullopt},
        {"a%2", PlusSign::space, std::nullopt},
    };
    for (const Case& c : cases) {
        Result<std::string> got = percentDecode(c.in, c.plus);
        if (!c.want) {
            ASSERT_FALSE(got) << c.in;
            EXPECT_EQ(got.error(), "invalid URL escape");
        } else {
            ASSERT_TRUE(got) << c.in;
            EXPECT_EQ(*got, *c.want) << c.in;
        }
    }
}

// A pair splits at its first equals sign, so a=b survives as a value. Names are compared after
// decoding: file%5Fpath matches, while file+path becomes "file path" and does not.
TEST(UrlDecoding, FirstQueryValue) {
    struct Case {
        const char* query;
        std::optional<std::string> want;
    } cases[] = {
        {"", std::nullopt},
        {"file_path=/a/b.xlsx", "/a/b.xlsx"},
        {"file_path=%2Fdata%2Fmy%20book.xlsx", "/data/my book.xlsx"},
        {"file_path=my+book.xlsx", "my book.xlsx"},
        {"file_path=a%2Bb", "a+b"},
        {"file_path=a=b", "a=b"},
        {"file_path", ""},
        {"file_path=", ""},
        {"x=1&file_path=first&file_path=second", "first"},
        {"&&file_path=a&", "a"},
        {"file%5Fpath=a", "a"},
        {"file+path=a", std::nullopt},
        {"FILE_PATH=a", std::nullopt},
        {"file_path2=a", std::nullopt},
        // Pairs with a semicolon or a broken escape are skipped, wherever the fault lies.
        {"file_path=a;b", std::nullopt},
        {"file_path=a;b&file_path=c", "c"},
        {"x=1;y=2&file_path=c", "c"},
        {"file_path=%zz", std::nullopt},
        {"file_path=%zz&file_path=ok", "ok"},
        {"file_path%=a&file_path=b", "b"},
    };
    // Comparing optionals keeps a name without a value, which gives an empty string, apart from an
    // absent name.
    for (const Case& c : cases) EXPECT_EQ(firstQueryValue(c.query, "file_path"), c.want) << c.query;
}

}  // namespace
}  // namespace tabulon::http
