#include "text/case_fold.hpp"

#include "text/utf8.hpp"

namespace tabulon {

namespace {

// A run of code points whose capitals fold by a fixed offset, either every one of them or, with
// alternating set, every other one starting at first (upper and lower case interleaved).
struct FoldRange {
    char32_t first;
    char32_t last;
    int offset;
    bool alternating;
};

constexpr FoldRange foldRanges[] = {
    {0x0041, 0x005A, 32, false},  {0x00C0, 0x00D6, 32, false},  {0x00D8, 0x00DE, 32, false},
    {0x0100, 0x012E, 1, true},    {0x0132, 0x0136, 1, true},    {0x0139, 0x0147, 1, true},
    {0x014A, 0x0176, 1, true},    {0x0179, 0x017D, 1, true},    {0x01CD, 0x01DB, 1, true},
    {0x01DE, 0x01EE, 1, true},    {0x01F8, 0x021E, 1, true},    {0x0222, 0x0232, 1, true},
    {0x0246, 0x024E, 1, true},    {0x0388, 0x038A, 37, false},  {0x038E, 0x038F, 63, false},
    {0x0391, 0x03A1, 32, false},  {0x03A3, 0x03AB, 32, false},  {0x03D8, 0x03EE, 1, true},
    {0x0400, 0x040F, 80, false},  {0x0410, 0x042F, 32, false},  {0x0460, 0x0480, 1, true},
    {0x048A, 0x04BE, 1, true},    {0x04C1, 0x04CD, 1, true},    {0x04D0, 0x052E, 1, true},
    {0x0531, 0x0556, 48, false},  {0x1E00, 0x1E94, 1, true},    {0x1EA0, 0x1EFE, 1, true},
    {0xFF21, 0xFF3A, 32, false},
};

// Letters that fold to a letter outside their own run.
constexpr char32_t foldPairs[][2] = {
    {0x00B5, 0x03BC}, {0x0178, 0x00FF}, {0x017F, 0x0073}, {0x0386, 0x03AC}, {0x038C, 0x03CC},
    {0x03C2, 0x03C3}, {0x03D0, 0x03B2}, {0x03D1, 0x03B8}, {0x03D5, 0x03C6}, {0x03D6, 0x03C0},
    {0x03F0, 0x03BA}, {0x03F1, 0x03C1}, {0x03F5, 0x03B5}, {0x04C0, 0x04CF}, {0x1E9E, 0x00DF},
};

// Decodes one code point at text[i] and advances i; a byte that starts no valid sequence stands
// for itself, marked so that it never equals a real code point.
char32_t decode(std::string_view text, std::size_t& i) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 1) {
        ++i;
        return lead;
    }
    char32_t c = length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
    bool valid = length != 0 && i + static_cast<std::size_t>(length) <= text.size();
    for (int k = 1; valid && k < length; ++k) {
        unsigned char next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
        valid = (next & 0xC0) == 0x80;
        c = (c << 6) | (next & 0x3F);
    }
    constexpr char32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (!valid || c < minimum[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        ++i;
        return 0x80000000u | lead;
    }
    i += static_cast<std::size_t>(length);
    return c;
}

}  // namespace

char32_t foldCodePoint(char32_t c) {
    if (c < 0x41) return c;
    for (const FoldRange& r : foldRanges) {
        if (c < r.first) break;
        if (c <= r.last && (!r.alternating || (c - r.first) % 2 == 0)) return c + static_cast<char32_t>(r.offset);
    }
    for (const auto& pair : foldPairs)
        if (pair[0] == c) return pair[1];
    return c;
}

bool equalFoldCase(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (foldCodePoint(decode(a, i)) != foldCodePoint(decode(b, j))) return false;
    }
    return i == a.size() && j == b.size();
}

std::string foldCase(std::string_view text) {
    std::string key;
    key.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t c = decode(text, i);
        if (c & 0x80000000u) key.push_back(static_cast<char>(c & 0xFF));
        else text::appendUtf8(key, foldCodePoint(c));
    }
    return key;
}

std::size_t countCodePoints(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++count) decode(text, i);
    return count;
}

}  // namespace tabulon
