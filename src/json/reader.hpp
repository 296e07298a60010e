#pragma once
// Reading JSON text: a checking scan that gives the exact syntax error texts,
// and a cursor that walks text the scan accepted.
#include "json/value.hpp"
#include "result.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace tabulon::json {

// Checks that text starts, after optional white space, with one well-formed JSON
// value and returns the offset just past it. Whatever follows is not looked at.
// Errors: "EOF" for nothing but white space, "unexpected EOF", or
// "invalid character 'c' <place>".
Result<std::size_t> scanValue(std::string_view text);

// Walks a value that scanValue accepted, keeping objects' member order and
// duplicate keys, and numbers as written. On other text its behaviour is undefined.
class Cursor {
public:
    enum class Kind { null, boolean, number, string, array, object };

    explicit Cursor(std::string_view text) : text_(text) {}

    // Kind of the next value.
    Kind peek();
    void skipValue();

    void readNull();
    bool readBool();
    std::string_view readNumber();
    // Unescaped; invalid UTF-8 and lone surrogate escapes become U+FFFD.
    std::string readString();
    // The same into `out`, whose room is kept for the next string; past `kept` bytes the rest is
    // checked and skipped, for callers that keep no more.
    void readString(std::string& out, std::size_t kept = std::string::npos);

    void enterObject();
    // Reads the next member's key and its colon; false once the object has ended.
    bool nextMember(std::string& key);
    void enterArray();
    // Moves to the next element; false once the array has ended.
    bool nextElement();

private:
    void skipSpace();
    void skipString();

    std::string_view text_;
    std::size_t pos_ = 0;
};

// The first JSON value of text. Of duplicate keys the last wins; a number written
// without fraction or exponent that fits 64 bits is an integer, any other a double.
// Besides scanValue's errors it fails on numbers beyond the double range and on
// nesting deeper than maxReadDepth.
inline constexpr int maxReadDepth = 1000;
Result<Value> readValue(std::string_view text);

}  // namespace tabulon::json
