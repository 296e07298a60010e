#pragma once
// Compact JSON text of a Value: keys in byte order, HTML-safe escaping,
// shortest round-trip numbers and RFC 3339 date-times.
#include "json/value.hpp"
#include "result.hpp"

#include <string>
#include <string_view>

namespace tabulon::json {

// Appends the JSON text of value to out. Fails on a number that is not finite or
// a date-time outside years 0 to 9999; out then holds a partial text.
Status appendValue(std::string& out, const Value& value);
// The same, taking the value apart: a large pre-encoded text is not copied but becomes the text
// of out, with what out held put in front of it.
Status appendValue(std::string& out, Value&& value);

// Where a kept text goes in the text written around it.
// The marks of empty runs in both texts add `expandsBy` bytes once expanded; without a Splice they
// are expanded as they are written.
struct Splice {
    KeptText kept;       // none when its owner is null
    std::size_t at = 0;  // its place in that text
    std::size_t expandsBy = 0;
};
// The same, leaving the first kept text out of `out` and describing it in `splice`, for a writer
// that sends it from where it is kept; later ones are copied in.
Status appendValue(std::string& out, Value&& value, Splice& splice);

// Appends text as a quoted JSON string; bytes that are not valid UTF-8 become \ufffd.
void appendString(std::string& out, std::string_view text);
// The same at `out`, which has room for maxStringBytes(text.size()); gives the end.
char* writeString(char* out, std::string_view text);
// Every byte may take six ("\u001f", "\ufffd"; three for "\u2028"), and the quotes.
constexpr std::size_t maxStringBytes(std::size_t textBytes) { return 6 * textBytes + 2; }

// Fails like appendValue.
Status appendNumber(std::string& out, double number);
Status appendDateTime(std::string& out, const DateTime& time);

Result<std::string> encode(const Value& value);

}  // namespace tabulon::json
