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
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(spaces) - first + 1);
}

// The first item of a proxy header when every item in it is an address.
std::optional<std::string_view> forwardedClient(std::string_view header) {
    if (header.empty()) return std::nullopt;
    std::string_view first;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = header.find(',', start);
        const std::string_view item = trimSpaces(header.substr(start, comma - start));
        if (!parseIpAddress(item)) return std::nullopt;
        if (start == 0) first = item;
        if (comma == std::string_view::npos) return first;
        start = comma + 1;
    }
}

}  // namespace

std::optional<std::array<unsigned char, 16>> parseIpAddress(std::string_view text) {
    // inet_pton wants a terminated string; longer texts are no addresses anyway.
    char buffer[64];
    if (text.empty() || text.size() >= sizeof buffer) return std::nullopt;
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
    std::array<unsigned char, 16> address{};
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
            i += bestLength - 1;
            continue;
        }
        if (!text.empty() && text.back() != ':') text += ':';
        std::snprintf(out, sizeof out, "%x", groups[i]);
        text += out;
    }
    return text;
}

std::string clientAddress(std::string_view peer, std::string_view forwardedFor, std::string_view realIp) {
    const auto peerAddress = parseIpAddress(peer);
    if (!peerAddress) return {};
    for (std::string_view header : {forwardedFor, realIp}) {
        if (auto client = forwardedClient(header)) return std::string(*client);
    }
    return canonicalIpAddress(*peerAddress);
}

}  // namespace tabulon::http
