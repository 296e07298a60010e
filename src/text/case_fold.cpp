/*
 * Folds, compares and counts text one code point at a time, with decode as the shared step that
 * moves through the bytes. Bytes that are not valid UTF-8 travel as marked values above the real
 * code points, so they match only the same byte. foldCase turns them back into raw bytes when it
 * builds its key.
 */
#include "text/case_fold.hpp"

#include <algorithm>

#include "text/case_fold_runs.hpp"
#include "text/utf8.hpp"

namespace tabulon {

namespace {

// Decodes one code point at text[i] and advances i; a byte that starts no valid sequence stands
// for itself, marked so that it never equals a real code point.
char32_t decode(std::string_view text, std::size_t& i) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + i;
    const std::size_t length = text::validSequenceLength(p, text.size() - i);
    if (length == 0) {
        ++i;
        return 0x80000000u | *p;
    }
    i += length;
    return text::decodeSequence(p, length);
}

}  // namespace

char32_t foldCodePoint(char32_t c) {
    if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 32 : c;
    const auto runs = text::foldRuns();
    // Finds the first run that starts after c, so only the run before it can hold c.
    auto it = std::upper_bound(runs.begin(), runs.end(), c,
                               [](char32_t v, const text::FoldRun& run) { return v < run.first; });
    if (it == runs.begin()) return c;
    const text::FoldRun& run = *std::prev(it);
    // In a longer run from 0x100 with stride 2, 0x101 leaves remainder 1 and stays as it is, while
    // 0x102 takes the offset.
    if (c > run.last || (c - run.first) % run.stride != 0) return c;
    return static_cast<char32_t>(static_cast<std::int32_t>(c) + run.offset);
}

bool equalFoldCase(std::string_view a, std::string_view b) {
    // Two positions are kept because matching letters can differ in length: the Kelvin sign U+212A
    // takes three bytes, k takes one.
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
        if (c & 0x80000000u)
            key.push_back(static_cast<char>(c & 0xFF));
        else
            text::appendUtf8(key, foldCodePoint(c));
    }
    return key;
}

std::size_t countCodePoints(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++count) decode(text, i);
    return count;
}

}  // namespace tabulon
