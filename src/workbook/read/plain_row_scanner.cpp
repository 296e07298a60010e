/*
 * Reads one sheet row straight from the XML bytes, as long as it is written in a plain form that
 * needs no decoding. A single cursor, p_, moves forward through the row, its cells and their
 * values and formulas; whatever falls outside the plain form makes the scan return false. Each tag
 * read by tagAttributes overwrites wanted_ and selfClosing_, so callers use them before reading
 * the next tag. Cell values are views into the XML, which must outlive them.
 */
#include "workbook/read/plain_row_scanner.hpp"

#include <array>
#include <cstring>

namespace tabulon {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

struct ByteTable {
    bool table[256] = {};
    constexpr ByteTable(std::string_view bytes) {
        // The cast keeps bytes from 0x80 up from becoming negative indexes where char is signed.
        for (char c : bytes) table[static_cast<unsigned char>(c)] = true;
    }
    bool operator[](char c) const { return table[static_cast<unsigned char>(c)]; }
};

// Bytes that end a name, as the tokenizer has them.
constexpr ByteTable nameEnds(" \t\n\r/>=<\"'");
// Bytes that end an attribute value or that the tokenizer would decode or refuse in one.
constexpr ByteTable valueStops("\"'<&\r\n\t");
// Bytes that end character data or that the tokenizer would decode in it.
constexpr ByteTable textStops("<&\r");

// A tag with more attributes than this is left to the tokenizer.
constexpr std::size_t maxAttributes = 16;

}  // namespace

// On false, row may be partly filled and its end is not set, so nothing in it is to be used.
bool PlainRowScanner::scan(std::string_view xml, std::size_t pos, PlainRow& row) {
    p_ = xml.data() + pos;
    end_ = xml.data() + xml.size();
    row.cells.clear();
    skipSpace();
    // A longer name such as "<rows" passes the literal but fails in tagAttributes, which wants a
    // space before an attribute.
    if (!literal("<row") || !tagAttributes()) return false;
    row.number = wanted_.r;
    if (!selfClosing_) {
        for (;;) {
            skipSpace();
            if (literal("</row>")) break;
            if (!startsElement('c') || !cell(row.cells.emplace_back())) return false;
        }
    }
    // Counted from the start of xml, not from pos, so it can serve as the pos of the next scan.
    row.end = static_cast<std::size_t>(p_ - xml.data());
    return true;
}

bool PlainRowScanner::cell(StoredCell& cell) {
    p_ += 2;
    // The quick form may have stored some attributes before it failed, but it left p_ in place;
    // the general form reads the tag again and assigns all three fields.
    if (!cellTagInWriterOrder(cell)) {
        if (!tagAttributes()) return false;
        cell.ref = wanted_.r;
        cell.style = wanted_.s;
        cell.type = wanted_.t.value_or("");
    }
    if (selfClosing_) return true;
    for (;;) {
        skipSpace();
        if (literal("</c>")) return true;
        if (literal("<v>")) {
            // A second value is refused, while an empty <v></v> counts as a value with empty text,
            // just as <v/> does.
            if (cell.hasValue || !text(cell.value) || !literal("</v>")) return false;
            cell.hasValue = true;
        } else if (literal("<v/>")) {
            if (cell.hasValue) return false;
            cell.hasValue = true;
        } else if (startsElement('f')) {
            p_ += 2;
            if (!tagAttributes()) return false;
            cell.hasFormula = true;
            if (!selfClosing_ && !(formulaText() && literal("</f>"))) return false;
        } else {
            return false;
        }
    }
}

bool PlainRowScanner::cellTagInWriterOrder(StoredCell& cell) {
    // r, s and t, each optional, in this order, with letters and digits for values, one space
    // before each: names that cannot repeat and values with nothing to decode.
    const char* p = p_;
    auto attribute = [&](char name, auto&& store) {
        // An absent attribute is no failure: p stays put and the next name is tried. Five bytes
        // are the shortest attribute, as in r="" with its leading space. For t before r, t is
        // taken last, the space before r remains, and the tag is refused below.
        if (end_ - p < 5 || p[0] != ' ' || p[1] != name || p[2] != '=' || p[3] != '"') return true;
        const char* value = p + 4;
        // Setting bit 0x20 folds capitals onto small letters, 'A' (0x41) to 'a' (0x61), so one
        // range check covers both.
        const char* end = value;
        while (end != end_ && ((*end >= '0' && *end <= '9') || ((*end | 0x20) >= 'a' && (*end | 0x20) <= 'z'))) ++end;
        if (end == end_ || *end != '"') return false;
        store(std::string_view(value, static_cast<std::size_t>(end - value)));
        p = end + 1;
        return true;
    };
    if (!attribute('r', [&](std::string_view v) { cell.ref = v; }) ||
        !attribute('s', [&](std::string_view v) { cell.style = v; }) ||
        !attribute('t', [&](std::string_view v) { cell.type = v; }))
        return false;
    if (p != end_ && *p == '>') {
        selfClosing_ = false;
        p_ = p + 1;
        return true;
    }
    if (end_ - p >= 2 && p[0] == '/' && p[1] == '>') {
        selfClosing_ = true;
        p_ = p + 2;
        return true;
    }
    return false;
}

bool PlainRowScanner::tagAttributes() {
    wanted_ = {};
    std::array<std::string_view, maxAttributes> names;
    std::size_t count = 0;
    for (;;) {
        const char* before = p_;
        skipSpace();
        if (p_ == end_) return false;
        if (*p_ == '>') {
            ++p_;
            selfClosing_ = false;
            return true;
        }
        if (*p_ == '/') {
            selfClosing_ = true;
            return literal("/>");
        }
        // No space was skipped, so this is either a longer element name or an attribute stuck to
        // the one before it, as in r="1"s="2".
        if (before == p_ || count == maxAttributes) return false;
        const char* nameStart = p_;
        const char* localStart = p_;
        // The local name starts after the last colon, so x:r has the local name r.
        for (; p_ != end_ && !nameEnds[*p_]; ++p_)
            if (*p_ == ':') localStart = p_ + 1;
        char first = *nameStart;
        if (p_ == nameStart || (first >= '0' && first <= '9') || first == '-' || first == '.' || first == ':')
            return false;
        std::string_view name(nameStart, static_cast<std::size_t>(p_ - nameStart));
        bool oneLetterLocalName = p_ - localStart == 1;
        // Whole names are compared, prefix included: r beside x:r is no repeat. Size and first
        // byte are checked first to spare most full comparisons.
        for (std::size_t i = 0; i < count; ++i)
            if (names[i].size() == name.size() && names[i][0] == first && names[i] == name) return false;
        names[count++] = name;

        if (end_ - p_ < 2 || p_[0] != '=' || (p_[1] != '"' && p_[1] != '\'')) return false;
        char quote = p_[1];
        p_ += 2;
        const char* valueStart = p_;
        // The table stops at both quote marks, so the one that did not open the value is let
        // through; any other stop byte ends the loop and fails the check below.
        for (; p_ != end_ && (!valueStops[*p_] || (*p_ != quote && (*p_ == '"' || *p_ == '\''))); ++p_) {}
        if (p_ == end_ || *p_ != quote) return false;
        std::string_view value(valueStart, static_cast<std::size_t>(p_ - valueStart));
        ++p_;
        if (oneLetterLocalName) {
            std::optional<std::string_view>* slot = nullptr;
            switch (*localStart) {
            case 'r': slot = &wanted_.r; break;
            case 's': slot = &wanted_.s; break;
            case 't': slot = &wanted_.t; break;
            default: break;
            }
            // The first attribute with a given local name wins: r="1" followed by x:r="2" leaves
            // 1.
            if (slot && !*slot) *slot = value;
        }
    }
}

// Leaves p_ on the '<', so the caller must still match the closing tag.
bool PlainRowScanner::text(std::string_view& out) {
    const char* start = p_;
    while (p_ != end_ && !textStops[*p_]) ++p_;
    if (p_ == end_ || *p_ != '<') return false;
    out = std::string_view(start, static_cast<std::size_t>(p_ - start));
    return true;
}

bool PlainRowScanner::formulaText() {
    // The text is skipped, so its references need only be ones the tokenizer accepts.
    const void* lt = std::memchr(p_, '<', static_cast<std::size_t>(end_ - p_));
    if (!lt) return false;
    const char* stop = static_cast<const char*>(lt);
    for (; p_ != stop; ++p_) {
        if (*p_ != '&') continue;
        // Cut at the '<' so that a reference must be complete within the formula: A1&lt;B1 passes,
        // while a numeric reference such as &#10; is refused.
        std::string_view rest(p_, static_cast<std::size_t>(stop - p_));
        if (!rest.starts_with("&amp;") && !rest.starts_with("&lt;") && !rest.starts_with("&gt;") &&
            !rest.starts_with("&quot;") && !rest.starts_with("&apos;"))
            return false;
    }
    return true;
}

void PlainRowScanner::skipSpace() {
    while (p_ != end_ && isSpace(*p_)) ++p_;
}

template <std::size_t N>
bool PlainRowScanner::literal(const char (&text)[N]) {
    // N counts the terminating zero, so "</v>" compares 4 bytes. A mismatch leaves p_ where it
    // was, which lets cell try one form after another.
    constexpr std::size_t size = N - 1;
    if (static_cast<std::size_t>(end_ - p_) < size || std::memcmp(p_, text, size) != 0) return false;
    p_ += size;
    return true;
}

bool PlainRowScanner::startsElement(char name) const {
    // What follows the two bytes is checked with the attributes: "<cx" has no space before 'x'.
    return end_ - p_ > 2 && p_[0] == '<' && p_[1] == name;
}

}  // namespace tabulon
