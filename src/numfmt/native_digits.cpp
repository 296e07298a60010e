#include "numfmt/native_digits.hpp"

#include "text/utf8.hpp"

#include <charconv>
#include <cstdint>
#include <iterator>

namespace tabulon::numfmt {
namespace {

// Zero of each digit set by the number in the code's top byte, in the order of the scripts in
// Unicode. Ethiopic has no zero and no positional digits to put in place of ASCII ones.
constexpr char32_t nativeZeros[] = {
    0,       // 0x00 none
    0,       // 0x01 ASCII
    0x0660,  // 0x02 Arabic-Indic
    0x06F0,  // 0x03 Extended Arabic-Indic
    0x0966,  // 0x04 Devanagari
    0x09E6,  // 0x05 Bengali
    0x0A66,  // 0x06 Gurmukhi
    0x0AE6,  // 0x07 Gujarati
    0x0B66,  // 0x08 Oriya
    0x0BE6,  // 0x09 Tamil
    0x0C66,  // 0x0A Telugu
    0x0CE6,  // 0x0B Kannada
    0x0D66,  // 0x0C Malayalam
    0x0E50,  // 0x0D Thai
    0x0ED0,  // 0x0E Lao
    0x0F20,  // 0x0F Tibetan
    0x1040,  // 0x10 Myanmar
    0,       // 0x11 Ethiopic
    0x17E0,  // 0x12 Khmer
    0x1810,  // 0x13 Mongolian
};

}  // namespace

char32_t nativeZeroOf(std::string_view localeCode) {
    uint32_t code = 0;
    const char* end = localeCode.data() + localeCode.size();
    auto [stop, ec] = std::from_chars(localeCode.data(), end, code, 16);
    if (ec != std::errc() || stop != end || localeCode.size() > 8) return 0;
    uint32_t set = code >> 24;
    return set < std::size(nativeZeros) ? nativeZeros[set] : 0;
}

void substituteDigits(std::string& out, char32_t zero) {
    std::string encoded[10];  // short enough to live inside the strings themselves
    for (char32_t d = 0; d < 10; ++d) text::appendUtf8(encoded[d], zero + d);
    size_t width = encoded[0].size();  // the same for the ten digits of a set
    size_t digits = 0;
    for (char c : out) digits += c >= '0' && c <= '9';
    if (digits == 0) return;
    // Widen in place, from the end, so that nothing is copied twice.
    size_t read = out.size();
    out.resize(out.size() + digits * (width - 1));
    size_t write = out.size();
    while (read > 0) {
        char c = out[--read];
        if (c >= '0' && c <= '9') {
            write -= width;
            encoded[c - '0'].copy(out.data() + write, width);
        } else {
            out[--write] = c;
        }
    }
}

}  // namespace tabulon::numfmt
