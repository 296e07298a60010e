#pragma once
// The client address shown in the access log.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tabulon::http {

// An IPv4 or IPv6 address as 16 bytes (IPv4 mapped into IPv6); nothing for any other text.
std::optional<std::array<unsigned char, 16>> parseIpAddress(std::string_view text);

// IPv4 mapped addresses as dotted IPv4, others in compressed IPv6 form.
std::string canonicalIpAddress(const std::array<unsigned char, 16>& address);

// An address, or a network as "address/prefix length" (IPv4 lengths count IPv4 bits).
struct AddressRange {
    std::array<unsigned char, 16> address{};
    unsigned bits = 128;
    bool contains(const std::array<unsigned char, 16>& other) const;
};
std::optional<AddressRange> parseAddressRange(std::string_view text);

// With no trusted proxies, every peer counts as one: the first X-Forwarded-For item when all its
// items are addresses, else the same rule on X-Real-IP, else the peer's own address in canonical
// form. With trusted proxies, only a peer among them is believed, and the client is the last
// item that is none of them. Empty when the peer's address is no IP address.
std::string clientAddress(std::string_view peer, std::string_view forwardedFor, std::string_view realIp,
                          const std::vector<AddressRange>& trustedProxies = {});

}  // namespace tabulon::http
