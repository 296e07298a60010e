#include "http/request_id.hpp"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <random>

namespace tabulon::http {

bool isSaneRequestId(std::string_view id) {
    constexpr std::size_t longest = 128;
    constexpr std::string_view punctuation = "-_.:/+=@";
    if (id.empty() || id.size() > longest) return false;
    for (char c : id) {
        const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!alnum && punctuation.find(c) == std::string_view::npos) return false;
    }
    return true;
}

std::string makeRequestId() {
    // A random prefix per process and a counter: no two requests of one process share an id,
    // and instances behind one balancer differ by their prefix.
    static const std::uint64_t prefix = [] {
        std::random_device random;
        return (static_cast<std::uint64_t>(random()) << 32) ^ random();
    }();
    static std::atomic<std::uint64_t> counter{0};
    const std::uint64_t n = counter.fetch_add(1, std::memory_order_relaxed);
    char text[33];
    std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(prefix),
                  static_cast<unsigned long long>(n));
    return text;
}

std::string requestIdFor(std::string_view given) {
    return isSaneRequestId(given) ? std::string(given) : makeRequestId();
}

}  // namespace tabulon::http
