/*
 * Builds one Settings value from variables fetched through a lookup callback. readSettings starts
 * from the defaults, overwrites only what is given and returns an error at the first value it
 * cannot accept, so a caller gets either a complete result or none. The helpers before it trim,
 * split and parse the text. listenAddress and protections work on the finished value, turning it
 * back into an address and into phrases to report.
 */
#include "http/settings.hpp"

#include <charconv>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>

namespace tabulon::http {
namespace {

constexpr std::uint64_t bytesPerMegabyte = 1u << 20;

// The result is a view into the argument, not a copy. For " 80 " the first non-blank is at 1 and
// the last at 2, so the length is 2 - 1 + 1 = 2.
std::string_view trimmed(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n";
    const std::size_t first = text.find_first_not_of(blanks);
    // Text of blanks only has to leave here, since substr(npos) would throw.
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Items are trimmed and empty ones dropped, so "a, ,b," gives "a" and "b".
std::vector<std::string> commaList(std::string_view text) {
    std::vector<std::string> items;
    while (!text.empty()) {
        const std::size_t comma = text.find(',');
        const std::string_view item = trimmed(text.substr(0, comma));
        if (!item.empty()) items.emplace_back(item);
        // With no comma left the rest becomes empty, which ends the loop.
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    }
    return items;
}

// Accepts 1 to `largest`. from_chars stops at the first character it cannot use, so "12MB" fails
// the test on `end`; a sign is refused as well, and a number too big for 64 bits shows up in `ec`.
Result<std::uint64_t> positiveWholeNumber(const char* name, std::string_view text, std::uint64_t largest) {
    std::uint64_t value = 0;
    const std::string_view digits = trimmed(text);
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size() || value == 0 || value > largest) {
        return makeError(std::string(name) + ": not a positive whole number: " + std::string(text));
    }
    return value;
}

// The file's content less its trailing line ends, as editors and secret stores leave them.
Result<std::string> tokenFromFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return makeError("TABULON_TOKEN_FILE: cannot read " + path);
    // The extra parentheses keep this from being parsed as a function declaration.
    std::string token((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    while (!token.empty() && (token.back() == '\n' || token.back() == '\r')) token.pop_back();
    // Tested after the line ends are gone, so a file of nothing but newlines fails too.
    if (token.empty()) return makeError("TABULON_TOKEN_FILE: " + path + " holds no token");
    return token;
}

std::string joined(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) text += (text.empty() ? "" : ",") + item;
    return text;
}

}  // namespace

Result<Settings> readSettings(EnvironmentLookup lookup) {
    Settings settings;
    // An empty variable counts as unset. Only TABULON_ names raise anyGiven, so PORT alone leaves
    // it false. The view points into the text that `lookup` returned, which must stay valid until
    // the value has been copied into `settings`.
    auto given = [&](const char* name) -> std::optional<std::string_view> {
        const char* value = lookup(name);
        if (!value || !*value) return std::nullopt;
        if (std::string_view(name).starts_with("TABULON_")) settings.anyGiven = true;
        return std::string_view(value);
    };

    if (auto port = given("PORT")) settings.port = *port;
    if (auto host = given("TABULON_LISTEN")) {
        std::string_view text = trimmed(*host);
        // Brackets come off because listenAddress puts them back: "[::1]" is stored as "::1".
        if (text.size() >= 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
        settings.listenHost = text;
    }
    if (auto root = given("TABULON_ROOT")) settings.root = *root;

    // Both are fetched before either is used, so that two sources end in an error instead of one
    // silently winning.
    const auto token = given("TABULON_TOKEN");
    const auto tokenFile = given("TABULON_TOKEN_FILE");
    if (token && tokenFile) return makeError("TABULON_TOKEN and TABULON_TOKEN_FILE are both given; give one");
    if (token) settings.token = *token;
    if (tokenFile) {
        Result<std::string> read = tokenFromFile(std::string(*tokenFile));
        RETURN_IF_ERROR(read);
        settings.token = std::move(*read);
    }

    if (auto origins = given("TABULON_ALLOWED_ORIGINS")) settings.allowedOrigins = commaList(*origins);
    if (auto hosts = given("TABULON_ALLOWED_HOSTS")) settings.allowedHosts = commaList(*hosts);
    if (auto proxies = given("TABULON_TRUSTED_PROXIES")) {
        for (const std::string& item : commaList(*proxies)) {
            const auto range = parseAddressRange(item);
            // One bad item fails the whole read; it is not skipped.
            if (!range) return makeError("TABULON_TRUSTED_PROXIES: not an address or network: " + item);
            settings.trustedProxies.push_back(*range);
        }
    }

    for (auto [name, slot] : {std::pair{"TABULON_MAX_BODY_MB", &settings.maxBodyBytes},
                              std::pair{"TABULON_MEMORY_MB", &settings.memoryBudgetBytes},
                              std::pair{"TABULON_REQUEST_MEMORY_MB", &settings.requestMemoryBytes}}) {
        if (auto megabytes = given(name)) {
            // The limit is the largest count whose product with 1048576 still fits in 64 bits, so
            // the multiplication below cannot wrap. A value of 10 is stored as 10485760.
            Result<std::uint64_t> value =
                positiveWholeNumber(name, *megabytes, std::numeric_limits<std::uint64_t>::max() / bytesPerMegabyte);
            RETURN_IF_ERROR(value);
            *slot = *value * bytesPerMegabyte;
        }
    }
    // 365 days, which is 31536000 seconds.
    constexpr std::uint64_t longestTimeout = 365ull * 24 * 3600;
    for (auto [name, slot] : {std::pair{"TABULON_HEADER_TIMEOUT_S", &settings.headerTimeout},
                              std::pair{"TABULON_IDLE_TIMEOUT_S", &settings.idleTimeout},
                              std::pair{"TABULON_BODY_TIMEOUT_S", &settings.bodyTimeout}}) {
        if (auto seconds = given(name)) {
            Result<std::uint64_t> value = positiveWholeNumber(name, *seconds, longestTimeout);
            RETURN_IF_ERROR(value);
            *slot = std::chrono::seconds(*value);
        }
    }
    // Zero is accepted here, unlike for the timeouts above. `seconds` is signed, so "-1" parses
    // and then fails the range test. The text is not trimmed, so " 30" is refused.
    if (auto drain = given("TABULON_DRAIN_S")) {
        constexpr long longest = 24L * 3600;
        long seconds = -1;
        const auto [end, ec] = std::from_chars(drain->data(), drain->data() + drain->size(), seconds);
        if (ec != std::errc() || end != drain->data() + drain->size() || seconds < 0 || seconds > longest)
            return makeError("TABULON_DRAIN_S must be a whole number of seconds from 0 to 86400, not \"" +
                             std::string(*drain) + "\"");
        settings.drain = std::chrono::seconds(seconds);
    }
    // Parsed here and not by positiveWholeNumber, which refuses 0: for the cache 0 is a valid
    // value.
    if (auto megabytes = given("TABULON_CACHE_MB")) {
        constexpr std::uint64_t largest = std::numeric_limits<std::uint64_t>::max() / bytesPerMegabyte;
        std::uint64_t value = 0;
        const std::string_view digits = trimmed(*megabytes);
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (ec != std::errc() || end != digits.data() + digits.size() || value > largest)
            return makeError("TABULON_CACHE_MB: not a whole number of megabytes: " + std::string(*megabytes));
        settings.cacheBytes = value * bytesPerMegabyte;
    }
    // An unset optional compares unequal to "json" and also fails the `format &&` test, so the
    // default stays.
    if (auto format = given("TABULON_LOG_FORMAT"); format == "json") {
        settings.logFormat = AccessLogFormat::json;
    } else if (format && *format != "text") {
        return makeError("TABULON_LOG_FORMAT must be \"text\" or \"json\", not \"" + std::string(*format) + "\"");
    }
    return settings;
}

std::string Settings::listenAddress() const {
    // A colon in the host marks it as IPv6, whose own colons would otherwise run into the port:
    // "::1" and "8080" give "[::1]:8080", while an empty host gives ":8080".
    const bool ipv6 = listenHost.find(':') != std::string::npos;
    return (ipv6 ? "[" + listenHost + "]" : listenHost) + ":" + port;
}

std::vector<std::string> Settings::protections() const {
    std::vector<std::string> on;
    if (!root.empty()) on.push_back("served folder " + root);
    // Only the presence of a token is reported, not its text.
    if (!token.empty()) on.push_back("bearer token");
    if (!allowedOrigins.empty()) on.push_back("allowed origins " + joined(allowedOrigins));
    if (!allowedHosts.empty()) on.push_back("allowed hosts " + joined(allowedHosts));
    // The division is exact for a value from readSettings, which stores whole multiples of
    // bytesPerMegabyte.
    if (maxBodyBytes) on.push_back("body limit " + std::to_string(*maxBodyBytes / bytesPerMegabyte) + " MB");
    if (headerTimeout) on.push_back("header timeout " + std::to_string(headerTimeout->count()) + " s");
    if (idleTimeout) on.push_back("idle timeout " + std::to_string(idleTimeout->count()) + " s");
    if (bodyTimeout) on.push_back("body timeout " + std::to_string(bodyTimeout->count()) + " s");
    return on;
}

}  // namespace tabulon::http
