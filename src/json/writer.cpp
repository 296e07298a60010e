/*
 * Turns a Value into JSON text by appending to one string. writeValue visits the stored
 * alternative and calls the append function for it, while arrays and objects call back into
 * writeValue for their members, so the first failure travels up and leaves the text so far in out.
 * Whether the Value is const decides which appendRaw runs: the const one copies, the mutable one
 * may move a large text or leave it to the Splice. A Splice pointer goes down unchanged through
 * the whole walk and is null when the caller wants one complete text.
 */
#include "json/writer.hpp"

#include "json/empty_runs.hpp"
#include "text/utf8.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <utility>

namespace tabulon::json {

namespace {

// Bytes that go out unchanged without further thought: printable ASCII other than
// the quote, the backslash and the HTML-sensitive <, > and &.
constexpr std::array<bool, 256> plainBytes = [] {
    std::array<bool, 256> plain{};
    // 0x7F counts as plain too, since JSON demands escapes only below 0x20. Bytes from 0x80 up
    // stay false, so that writeString checks them as UTF-8.
    for (int c = 0x20; c < 0x80; ++c) plain[c] = true;
    for (char c : {'"', '\\', '<', '>', '&'}) plain[static_cast<unsigned char>(c)] = false;
    return plain;
}();

constexpr char hexDigits[] = "0123456789abcdef";

char* writeEscapedAscii(char* out, unsigned char c) {
    *out++ = '\\';
    switch (c) {
    case '"': *out++ = '"'; return out;
    case '\\': *out++ = '\\'; return out;
    case '\b': *out++ = 'b'; return out;
    case '\f': *out++ = 'f'; return out;
    case '\n': *out++ = 'n'; return out;
    case '\r': *out++ = 'r'; return out;
    case '\t': *out++ = 't'; return out;
    default:
        const char escape[] = {'u', '0', '0', hexDigits[c >> 4], hexDigits[c & 0xF]};
        std::memcpy(out, escape, sizeof escape);
        return out + sizeof escape;
    }
}

// Fills the buffer from the right, so short values get leading zeros: 7 at width 2 gives 07.
// Digits beyond width are dropped, and width may be at most 10, the size of the buffer.
void appendDigits(std::string& out, unsigned value, int width) {
    char buffer[10];
    for (int i = width - 1; i >= 0; --i) {
        buffer[i] = char('0' + value % 10);
        value /= 10;
    }
    out.append(buffer, width);
}

// Writes the shortest digits of a finite, non-zero number in the fixed or the
// exponent form, choosing by magnitude.
void appendFiniteNumber(std::string& out, double number) {
    // The shortest round-trip form has at most 17 significant digits, so its longest text, such as
    // -1.7976931348623157e+308, takes 24 bytes and fits.
    char scientific[32];
    const auto end =
        std::to_chars(scientific, scientific + sizeof scientific, number, std::chars_format::scientific).ptr;
    const char* p = scientific;
    if (*p == '-') {
        out.push_back('-');
        ++p;
    }
    // Gathers the significant digits without the point; the exponent then tells where the point
    // belongs. 123.45 arrives as 1.2345e+02 and gives the digits 12345 with exponent 2.
    char digits[20];
    int count = 0;
    while (*p != 'e') {
        if (*p != '.') digits[count++] = *p;
        ++p;
    }
    int exponent = 0;
    // from_chars accepts a minus sign but no plus, so the plus is stepped over.
    std::from_chars(p + (p[1] == '+' ? 2 : 1), end, exponent);

    const double magnitude = std::fabs(number);
    // Exponent form, for 1e21 and above or below 1e-6. The exponent is written again from its
    // number, which drops the zero padding of to_chars: 1.5e-07 comes out as 1.5e-7.
    if (magnitude >= 1e21 || magnitude < 1e-6) {
        out.push_back(digits[0]);
        if (count > 1) {
            out.push_back('.');
            out.append(digits + 1, count - 1);
        }
        out += exponent < 0 ? "e-" : "e+";
        char exponentText[8];
        const auto exponentEnd = std::to_chars(exponentText, exponentText + 8, std::abs(exponent)).ptr;
        out.append(exponentText, exponentEnd);
    } else if (exponent < 0) {
        // 0.00123 has digits 123 and exponent -3, so two zeros follow the point before the digits.
        out += "0.";
        out.append(std::size_t(-exponent - 1), '0');
        out.append(digits, count);
    } else if (exponent + 1 >= count) {
        // A whole number: 1200 has digits 12 and exponent 3, so 3 + 1 - 2 = 2 zeros are added.
        out.append(digits, count);
        out.append(std::size_t(exponent + 1 - count), '0');
    } else {
        // The point falls among the digits: 12345 with exponent 2 is split after three digits into
        // 123.45.
        out.append(digits, exponent + 1);
        out.push_back('.');
        out.append(digits + exponent + 1, count - exponent - 1);
    }
}

// Declared ahead because arrays and objects call it for their members, and it calls them.
template <typename V>
Status writeValue(std::string& out, V& value, Splice* splice);

// Arrays and objects, read (const) or taken apart (mutable: see appendValue for Value&&).
template <typename A>
Status appendArray(std::string& out, A& array, Splice* splice) {
    out.push_back('[');
    bool first = true;
    for (auto& element : array) {
        if (!first) out.push_back(',');
        first = false;
        RETURN_IF_ERROR(writeValue(out, element, splice));
    }
    out.push_back(']');
    return {};
}

template <typename O>
Status appendObject(std::string& out, O& object, Splice* splice) {
    out.push_back('{');
    bool first = true;
    for (auto& [key, member] : object) {
        if (!first) out.push_back(',');
        first = false;
        appendString(out, key);
        out.push_back(':');
        RETURN_IF_ERROR(writeValue(out, member, splice));
    }
    out.push_back('}');
    return {};
}

// The owner decides which text counts, not whether kept.text is empty. Marks of empty runs stay in
// the output only when a Splice can report how many bytes they will add; otherwise they are
// expanded here.
void appendRaw(std::string& out, const RawJson& raw, Splice* splice) {
    const std::string_view text = raw.kept.owner ? raw.kept.text : std::string_view(raw.text);
    if (raw.expandsBy == 0) {
        out += text;
    } else if (splice) {
        out += text;
        splice->expandsBy += raw.expandsBy;
    } else {
        appendExpanded(out, text);
    }
}

void appendRaw(std::string& out, RawJson& raw, Splice* splice) {
    // Only the first kept text finds the splice without an owner. Its place is the length of out
    // at this moment, and nothing is appended for it. Bytes already counted for marks written
    // earlier are carried into the new Splice.
    if (raw.kept.owner && splice && !splice->kept.owner) {
        *splice = Splice{std::move(raw.kept), out.size(), splice->expandsBy + raw.expandsBy};
        return;
    }
    // A large text takes the place of out, which goes in front of it in the room it has spare.
    if (raw.kept.owner || (raw.expandsBy != 0 && !splice) || raw.text.size() < (std::size_t{1} << 20) ||
        raw.text.capacity() - raw.text.size() < out.size() + 1024) {
        // as_const picks the copying overload; without it this call would come back to this
        // function without end.
        appendRaw(out, std::as_const(raw), splice);
        return;
    }
    // The check above ensured spare capacity, so the insert shifts the text within its buffer and
    // does not allocate a second large one. The 1024 bytes beyond out leave room for what is
    // written next, such as closing brackets.
    raw.text.insert(0, out);
    out.swap(raw.text);
    raw.text = std::string();
    if (splice) splice->expandsBy += raw.expandsBy;
}

template <typename V>
Status writeValue(std::string& out, V& value, Splice* splice) {
    // V is Value or const Value, and the constness reaches v, which selects the appendRaw overload
    // in the last branch.
    return std::visit(
        [&out, splice](auto& v) -> Status {
            using T = std::remove_cvref_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::nullptr_t>) {
                out += "null";
            } else if constexpr (std::is_same_v<T, bool>) {
                out += v ? "true" : "false";
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                // The longest 64-bit integer takes 20 characters with its sign.
                char buffer[24];
                out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, v).ptr);
            } else if constexpr (std::is_same_v<T, double>) {
                return appendNumber(out, v);
            } else if constexpr (std::is_same_v<T, std::string>) {
                appendString(out, v);
            } else if constexpr (std::is_same_v<T, Array>) {
                return appendArray(out, v, splice);
            } else if constexpr (std::is_same_v<T, Object>) {
                return appendObject(out, v, splice);
            } else if constexpr (std::is_same_v<T, DateTime>) {
                return appendDateTime(out, v);
            } else {
                appendRaw(out, v, splice);
            }
            return {};
        },
        value.storage());
}

}  // namespace

char* writeString(char* out, std::string_view text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    *out++ = '"';
    std::size_t runStart = 0;
    std::size_t i = 0;
    // Copies the pending run from runStart to i in one go. It must run before an escape is
    // written, or the output would lose its order.
    auto flush = [&] {
        if (i == runStart) return;  // an empty text may have no data pointer at all
        std::memcpy(out, text.data() + runStart, i - runStart);
        out += i - runStart;
    };
    while (i < size) {
        const unsigned char c = bytes[i];
        if (plainBytes[c]) {
            ++i;
            continue;
        }
        if (c >= 0x80) {
            // A length of 0 marks an invalid sequence. The two bytes after c are read only when
            // the length is 3, so the test stays inside the text. Masking with 0xFE matches both
            // 0xA8 and 0xA9, the last bytes of the two separators.
            const std::size_t length = text::validSequenceLength(bytes + i, size - i);
            // U+2028 and U+2029 end lines in script contexts.
            const bool lineSeparator =
                length == 3 && c == 0xE2 && bytes[i + 1] == 0x80 && (bytes[i + 2] & 0xFE) == 0xA8;
            if (length != 0 && !lineSeparator) {
                i += length;
                continue;
            }
            flush();
            if (lineSeparator) {
                // NOLINTNEXTLINE(bugprone-not-null-terminated-result): an escape amid the output
                std::memcpy(out, bytes[i + 2] == 0xA8 ? "\\u2028" : "\\u2029", 6);
                i += 3;
            } else {
                std::memcpy(out, "\\ufffd", 6);  // NOLINT(bugprone-not-null-terminated-result)
                // Steps over one byte only, so a valid character right after a bad byte is still
                // found. Each bad byte thus costs six bytes of output, which maxStringBytes allows
                // for.
                ++i;
            }
            out += 6;
        } else {
            flush();
            out = writeEscapedAscii(out, c);
            ++i;
        }
        runStart = i;
    }
    flush();
    *out++ = '"';
    return out;
}

// Grows out to the worst case, writes in place, then cuts it to the real end. The text a< gets
// room for 14 bytes and uses 9.
void appendString(std::string& out, std::string_view text) {
    const std::size_t size = out.size();
    out.resize(size + maxStringBytes(text.size()));
    out.resize(static_cast<std::size_t>(writeString(out.data() + size, text) - out.data()));
}

Status appendNumber(std::string& out, double number) {
    if (!std::isfinite(number)) {
        return makeError(std::string("cannot encode the number ") + (std::isnan(number) ? "NaN"
                                                                     : number > 0       ? "+Inf"
                                                                                        : "-Inf"));
    }
    // Zero has no magnitude to choose a form by and would land in the exponent form. The sign of a
    // negative zero is kept.
    if (number == 0) {
        out += std::signbit(number) ? "-0" : "0";
    } else {
        appendFiniteNumber(out, number);
    }
    return {};
}

// Both checks come before the first byte is written, so a failure here adds nothing to out.
Status appendDateTime(std::string& out, const DateTime& time) {
    if (time.year < 0 || time.year > 9999) {
        return makeError("cannot encode the date-time: year " + std::to_string(time.year) + " is outside 0 to 9999");
    }
    // The written offset has no seconds, so they are dropped: -19800 seconds give 330 minutes and
    // end up as -05:30.
    const int offsetMinutes = std::abs(time.offsetSeconds) / 60;
    if (offsetMinutes >= 24 * 60) {
        return makeError("cannot encode the date-time: zone offset of " + std::to_string(time.offsetSeconds) +
                         " seconds is a day or more");
    }
    out.push_back('"');
    appendDigits(out, time.year, 4);
    out.push_back('-');
    appendDigits(out, time.month, 2);
    out.push_back('-');
    appendDigits(out, time.day, 2);
    out.push_back('T');
    appendDigits(out, time.hour, 2);
    out.push_back(':');
    appendDigits(out, time.minute, 2);
    out.push_back(':');
    appendDigits(out, time.second, 2);
    if (time.nanosecond > 0) {
        // Trailing zeros go and the width shrinks with them, which keeps the leading ones: 5000000
        // ns becomes 5 at width 3, written .005. The loop ends because the fraction is not zero.
        unsigned fraction = time.nanosecond;
        int width = 9;
        while (fraction % 10 == 0) {
            fraction /= 10;
            --width;
        }
        out.push_back('.');
        appendDigits(out, fraction, width);
    }
    if (time.offsetSeconds == 0) {
        out.push_back('Z');
    } else {
        // The sign comes from offsetSeconds, as offsetMinutes is already absolute.
        out.push_back(time.offsetSeconds < 0 ? '-' : '+');
        appendDigits(out, offsetMinutes / 60, 2);
        out.push_back(':');
        appendDigits(out, offsetMinutes % 60, 2);
    }
    out.push_back('"');
    return {};
}

Status appendValue(std::string& out, const Value& value) { return writeValue(out, value, nullptr); }

// Inside the body the named value is an lvalue, so writeValue takes it as mutable and may empty
// its raw texts.
Status appendValue(std::string& out, Value&& value) { return writeValue(out, value, nullptr); }

Status appendValue(std::string& out, Value&& value, Splice& splice) { return writeValue(out, value, &splice); }

Result<std::string> encode(const Value& value) {
    std::string out;
    RETURN_IF_ERROR(appendValue(out, value));
    return out;
}

}  // namespace tabulon::json
