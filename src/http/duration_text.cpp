/*
 * Writes a duration as text by filling a fixed buffer from its end, because repeated division by
 * ten yields the lowest digit first. Below one second a single unit is chosen by size; from one
 * second on, minutes and hours are added only when reached. Each part therefore puts its unit
 * first, then any fraction, then the whole number, and the sign comes last.
 */
#include "http/duration_text.hpp"

#include <cstdint>
#include <string_view>

namespace tabulon::http {
namespace {

// Builds the text from its last character to its first.
class BackwardText {
public:
    void put(char c) { buffer_[--start_] = c; }
    void put(std::string_view s) {
        for (auto it = s.rbegin(); it != s.rend(); ++it) put(*it);
    }
    void putInteger(std::uint64_t v) {
        // The body runs once even for zero, so that 3600 s reads 1h0m0s.
        do {
            put(static_cast<char>('0' + v % 10));
            v /= 10;
        } while (v > 0);
    }
    // The lowest `precision` decimal digits of v as ".digits" without trailing zeros (nothing at
    // all when they are all zero); returns v without those digits.
    std::uint64_t putFraction(std::uint64_t v, int precision) {
        // Stays false through the trailing zeros: 85041 with precision 3 puts 1, 4, 0 and the
        // point, then returns 85, giving 85.041.
        bool significant = false;
        for (int i = 0; i < precision; ++i) {
            const char digit = static_cast<char>('0' + v % 10);
            significant = significant || digit != '0';
            if (significant) put(digit);
            v /= 10;
        }
        if (significant) put('.');
        return v;
    }
    std::string text() const { return std::string(buffer_ + start_, sizeof buffer_ - start_); }

private:
    // The longest text, for the lowest 64-bit count, is -2562047h47m16.854775808s, 25 bytes.
    char buffer_[40];
    std::size_t start_ = sizeof buffer_;
};

}  // namespace

std::string formatDuration(std::chrono::nanoseconds duration) {
    const std::int64_t count = duration.count();
    // Negated as unsigned, because the lowest int64 value has no positive counterpart in int64.
    std::uint64_t v = count < 0 ? 0 - static_cast<std::uint64_t>(count) : static_cast<std::uint64_t>(count);
    if (v == 0) return "0s";
    BackwardText out;
    if (v < 1'000'000'000) {
        if (v < 1'000) {
            out.put("ns");
        } else if (v < 1'000'000) {
            out.put("\u00b5s");
            v = out.putFraction(v, 3);
        } else {
            out.put("ms");
            v = out.putFraction(v, 6);
        }
        out.putInteger(v);
    } else {
        out.put('s');
        v = out.putFraction(v, 9);
        // For 3723.5 s, v is 3723 here: 3 seconds, then 62 minutes, which split into 2 minutes and
        // 1 hour.
        out.putInteger(v % 60);
        v /= 60;
        if (v > 0) {
            out.put('m');
            out.putInteger(v % 60);
            v /= 60;
            if (v > 0) {
                out.put('h');
                out.putInteger(v);
            }
        }
    }
    if (count < 0) out.put('-');
    return out.text();
}

}  // namespace tabulon::http
