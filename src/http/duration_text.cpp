#include "http/duration_text.hpp"

#include <cstdint>

namespace tabulon::http {
namespace {

// Prepends ".digits" of the lowest `precision` decimal digits of v, without trailing zeros
// (nothing at all when they are all zero), and returns v with those digits removed.
std::uint64_t prependFraction(std::string& out, std::uint64_t v, int precision) {
    std::string digits;
    bool significant = false;
    for (int i = 0; i < precision; ++i) {
        const char digit = static_cast<char>('0' + v % 10);
        significant = significant || digit != '0';
        if (significant) digits.insert(digits.begin(), digit);
        v /= 10;
    }
    if (significant) out.insert(0, "." + digits);
    return v;
}

void prependInteger(std::string& out, std::uint64_t v) { out.insert(0, std::to_string(v)); }

}  // namespace

std::string formatDuration(std::chrono::nanoseconds duration) {
    const std::int64_t count = duration.count();
    std::uint64_t v = count < 0 ? 0 - static_cast<std::uint64_t>(count) : static_cast<std::uint64_t>(count);
    std::string out;
    if (v == 0) return "0s";
    if (v < 1'000'000'000) {
        int precision = 0;
        if (v < 1'000) {
            out = "ns";
        } else if (v < 1'000'000) {
            out = "\u00b5s";
            precision = 3;
        } else {
            out = "ms";
            precision = 6;
        }
        v = prependFraction(out, v, precision);
        prependInteger(out, v);
    } else {
        out = "s";
        v = prependFraction(out, v, 9);
        prependInteger(out, v % 60);
        v /= 60;
        if (v > 0) {
            out.insert(0, "m");
            prependInteger(out, v % 60);
            v /= 60;
            if (v > 0) {
                out.insert(0, "h");
                prependInteger(out, v);
            }
        }
    }
    if (count < 0) out.insert(0, "-");
    return out;
}

}  // namespace tabulon::http
