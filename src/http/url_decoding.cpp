/*
 * Turns percent-encoded text back into bytes and finds one name in a raw query. The lookup splits
 * the query before it decodes keys and values, so an escaped %26 or %3D stays part of the text and
 * does not act as a separator.
 */
#include "http/url_decoding.hpp"

namespace tabulon::http {
namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

Result<std::string> percentDecode(std::string_view text, PlusSign plus) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+' && plus == PlusSign::space) {
            out += ' ';
            continue;
        }
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // A missing digit counts as -1, so "%4" at the end fails just as "%zz" does. For "%41" the
        // result is 4 << 4 | 1 = 65, the letter A.
        const int high = i + 1 < text.size() ? hexValue(text[i + 1]) : -1;
        const int low = i + 2 < text.size() ? hexValue(text[i + 2]) : -1;
        if (high < 0 || low < 0) return makeError("invalid URL escape");
        out += static_cast<char>(high << 4 | low);
        i += 2;
    }
    return out;
}

std::optional<std::string> firstQueryValue(std::string_view rawQuery, std::string_view name) {
    while (!rawQuery.empty()) {
        const std::size_t amp = rawQuery.find('&');
        const std::string_view pair = rawQuery.substr(0, amp);
        rawQuery = amp == std::string_view::npos ? std::string_view() : rawQuery.substr(amp + 1);
        // A semicolon used to be a pair separator too; such a pair is ambiguous, so it is dropped.
        if (pair.empty() || pair.find(';') != std::string_view::npos) continue;

        const std::size_t equals = pair.find('=');
        Result<std::string> key = percentDecode(pair.substr(0, equals), PlusSign::space);
        if (!key || *key != name) continue;
        const std::string_view rawValue =
            equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1);
        Result<std::string> value = percentDecode(rawValue, PlusSign::space);
        // If the value has a broken escape the loop goes on, so a later pair of the same name can
        // still answer.
        if (value) return std::move(value).value();
    }
    return std::nullopt;
}

}  // namespace tabulon::http
