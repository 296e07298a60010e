/*
 * Parses and prints IP addresses and ranges, and picks the client address for a request from its
 * peer and proxy headers. Addresses of both families are held as 16 bytes, with IPv4 mapped into
 * IPv6, so one comparison serves both. The peer is parsed and checked against the trusted proxies
 * before a header is looked at; if no header gives a client, the peer itself is the answer.
 */
#include "http/client_address.hpp"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>

namespace tabulon::http {
namespace {

constexpr std::array<unsigned char, 12> mappedPrefix = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

std::string_view trimSpaces(std::string_view s) {
    constexpr std::string_view spaces = " \t\n\v\f\r";
    const auto first = s.find_first_not_of(spaces);
    // Text of spaces alone must return here, as substr throws when it starts at npos.
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(spaces) - first + 1);
}

bool trusted(const std::vector<AddressRange>& proxies, const std::array<unsigned char, 16>& address) {
    for (const AddressRange& range : proxies)
        if (range.contains(address)) return true;
    return false;
}

// The client a proxy header names when every item in it is an address: the first, or with
// trusted proxies the last that is none of them (the first when all are).
std::optional<std::string_view> forwardedClient(std::string_view header, const std::vector<AddressRange>& proxies) {
    if (header.empty()) return std::nullopt;
    std::vector<std::pair<std::string_view, std::array<unsigned char, 16>>> items;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = header.find(',', start);
        // After the last comma, npos - start is still at least the remaining length, so substr
        // takes the rest.
        const std::string_view item = trimSpaces(header.substr(start, comma - start));
        const auto address = parseIpAddress(item);
        // One bad item, even an empty one as in "a,,b", discards the whole header.
        if (!address) return std::nullopt;
        items.emplace_back(item, *address);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    // Walks from the nearest hop back: for items A, B, C with only C trusted, the result is B. An
    // empty proxy list skips the loop and gives A.
    for (auto it = items.rbegin(); it != items.rend() && !proxies.empty(); ++it)
        if (!trusted(proxies, it->second)) return it->first;
    return items.front().first;
}

}  // namespace

std::optional<std::array<unsigned char, 16>> parseIpAddress(std::string_view text) {
    // inet_pton wants a terminated string; longer texts are no addresses anyway.
    char buffer[64];
    // The >= leaves room for the terminating zero.
    if (text.empty() || text.size() >= sizeof buffer) return std::nullopt;
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
    std::array<unsigned char, 16> address{};
    // IPv4 fills the last four bytes and the mapped prefix the first twelve.
    if (::inet_pton(AF_INET, buffer, address.data() + 12) == 1) {
        std::memcpy(address.data(), mappedPrefix.data(), mappedPrefix.size());
        return address;
    }
    if (::inet_pton(AF_INET6, buffer, address.data()) == 1) return address;
    return std::nullopt;
}

std::string canonicalIpAddress(const std::array<unsigned char, 16>& address) {
    char out[48];
    if (std::memcmp(address.data(), mappedPrefix.data(), mappedPrefix.size()) == 0) {
        std::snprintf(out, sizeof out, "%u.%u.%u.%u", address[12], address[13], address[14], address[15]);
        return out;
    }
    unsigned groups[8];
    for (std::size_t i = 0; i < 8; ++i) groups[i] = unsigned(address[2 * i]) << 8 | address[2 * i + 1];
    // The first longest run of two or more zero groups becomes "::".
    int bestStart = -1, bestLength = 1;
    // Only a strictly longer run replaces the best, so the first wins a tie, and starting at
    // length 1 leaves a lone zero group as "0". Groups 1 0 0 2 0 0 3 4 print as 1::2:0:0:3:4.
    for (int i = 0; i < 8;) {
        int j = i;
        while (j < 8 && groups[j] == 0) ++j;
        if (j - i > bestLength) bestStart = i, bestLength = j - i;
        i = j == i ? i + 1 : j;
    }
    std::string text;
    for (int i = 0; i < 8; ++i) {
        if (i == bestStart) {
            text += "::";
            // One less than the run, because the loop's own increment steps over the last group.
            i += bestLength - 1;
            continue;
        }
        // No separator follows "::", which already ends in a colon.
        if (!text.empty() && text.back() != ':') text += ':';
        std::snprintf(out, sizeof out, "%x", groups[i]);
        text += out;
    }
    return text;
}

bool AddressRange::contains(const std::array<unsigned char, 16>& other) const {
    for (unsigned i = 0; i < 16; ++i) {
        // Prefix bits that remain from this byte on. With bits = 100, bytes 0 to 11 compare whole,
        // byte 12 has 4 left and mask 0xF0, and byte 13 ends the match. A length of 0 matches
        // every address.
        const unsigned left = bits > 8 * i ? bits - 8 * i : 0;
        if (left == 0) return true;
        const unsigned mask = left >= 8 ? 0xFFu : (0xFFu << (8 - left)) & 0xFFu;
        if ((address[i] & mask) != (other[i] & mask)) return false;
    }
    return true;
}

std::optional<AddressRange> parseAddressRange(std::string_view text) {
    const std::size_t slash = text.find('/');
    const auto address = parseIpAddress(text.substr(0, slash));
    if (!address) return std::nullopt;
    AddressRange range{*address, 128};
    if (slash == std::string_view::npos) return range;
    const std::string_view length = text.substr(slash + 1);
    // The spelling decides the family: a mapped address written with colons takes a length up to
    // 128.
    const bool v4 = text.substr(0, slash).find(':') == std::string_view::npos;
    unsigned bits = 0;
    // Three digits at most keep the sum below 1000, so it cannot overflow.
    if (length.empty() || length.size() > 3) return std::nullopt;
    for (char c : length) {
        if (c < '0' || c > '9') return std::nullopt;
        bits = bits * 10 + static_cast<unsigned>(c - '0');
    }
    if (bits > (v4 ? 32u : 128u)) return std::nullopt;
    // IPv4 sits behind 96 prefix bits, so /24 is stored as 120.
    range.bits = v4 ? 96 + bits : bits;
    return range;
}

std::string clientAddress(std::string_view peer, std::string_view forwardedFor, std::string_view realIp,
                          const std::vector<AddressRange>& trustedProxies) {
    const auto peerAddress = parseIpAddress(peer);
    if (!peerAddress) return {};
    if (!trustedProxies.empty() && !trusted(trustedProxies, *peerAddress)) return canonicalIpAddress(*peerAddress);
    for (std::string_view header : {forwardedFor, realIp}) {
        // The item is returned as the header spells it, trimmed but not made canonical.
        if (auto client = forwardedClient(header, trustedProxies)) return std::string(*client);
    }
    return canonicalIpAddress(*peerAddress);
}

}  // namespace tabulon::http
