/*
 * Reads one row of simple shape straight from the XML text and gives up with false at the first
 * thing it does not handle, leaving the row to the tokenizer. scan() takes the row tag and hands
 * each cell to cell(); both use tagAttributes(), which leaves the latest tag's attributes and
 * selfClosing_ in members, so these must be read before the next tag. The helpers move one shared
 * cursor, p_. Results are views into `xml`, which must outlive the row.
 */
#include "workbook/plain_row_scanner.hpp"

#include <cstring>

namespace tabulon {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Bytes that end a name, as the tokenizer has them.
bool endsName(char c) {
    switch (c) {
    case ' ': case '\t': case '\n': case '\r': case '/': case '>': case '=': case '<': case '"': case '\'':
        return true;
    default:
        return false;
    }
}

}  // namespace

bool PlainRowScanner::scan(std::string_view xml, std::size_t pos, PlainRow& row) {
    p_ = xml.data() + pos;
    end_ = xml.data() + xml.size();
    // Cells are filled in place, so after a false return the row may hold some of them and must
    // not be used.
    row.cells.clear();
    skipSpace();
    if (!literal("<row") || !tagAttributes()) return false;
    row.number = attribute("r");
    if (!selfClosing_) {
        for (;;) {
            skipSpace();
            if (literal("</row>")) break;
            if (!startsElement("<c") || !cell(row.cells.emplace_back())) return false;
        }
    }
    // Counted from the start of `xml`, not from `pos`.
    row.end = static_cast<std::size_t>(p_ - xml.data());
    return true;
}

bool PlainRowScanner::cell(StoredCell& cell) {
    p_ += 2;
    if (!tagAttributes()) return false;
    cell.ref = attribute("r");
    cell.style = attribute("s");
    cell.type = attribute("t").value_or("");
    if (selfClosing_) return true;
    for (;;) {
        skipSpace();
        if (literal("</c>")) return true;
        if (literal("<v>")) {
            // A second value in a cell is refused, as is a <v> tag that carries attributes or
            // spaces.
            if (cell.hasValue || !text(cell.value) || !literal("</v>")) return false;
            cell.hasValue = true;
        } else if (literal("<v/>")) {
            if (cell.hasValue) return false;
            cell.hasValue = true;
        } else if (startsElement("<f")) {
            p_ += 2;
            if (!tagAttributes()) return false;
            // Only the presence of a formula is recorded, so a self-closing <f/> counts as well.
            cell.hasFormula = true;
            if (!selfClosing_ && !(formulaText() && literal("</f>"))) return false;
        } else {
            return false;
        }
    }
}

bool PlainRowScanner::tagAttributes() {
    attributes_.clear();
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
        // No space came before this name, as in a="1"b="2" or an element with a longer name such
        // as "<cx".
        if (before == p_) return false;
        const char* nameStart = p_;
        const char* localStart = p_;
        // The local name starts after the last colon, so "x:r" is found as "r".
        for (; p_ != end_ && !endsName(*p_); ++p_)
            if (*p_ == ':') localStart = p_ + 1;
        char first = *nameStart;
        if (p_ == nameStart || (first >= '0' && first <= '9') || first == '-' || first == '.' || first == ':')
            return false;
        // The equals sign and quote must follow at once; spaces around '=' are legal XML but are
        // left to the tokenizer.
        if (end_ - p_ < 2 || p_[0] != '=' || (p_[1] != '"' && p_[1] != '\'')) return false;
        Attribute attribute{std::string_view(nameStart, static_cast<std::size_t>(p_ - nameStart)),
                            std::string_view(localStart, static_cast<std::size_t>(p_ - localStart)), {}};
        char quote = p_[1];
        p_ += 2;
        const char* valueStart = p_;
        // Anything the tokenizer would decode or refuse sends the row to it.
        for (; p_ != end_ && *p_ != quote; ++p_)
            if (*p_ == '<' || *p_ == '&' || *p_ == '\r' || *p_ == '\n' || *p_ == '\t') return false;
        if (p_ == end_) return false;
        attribute.value = std::string_view(valueStart, static_cast<std::size_t>(p_ - valueStart));
        ++p_;
        // Compares full names, so "r" and "x:r" may stand together, and attribute() then returns
        // whichever came first.
        for (const Attribute& seen : attributes_)
            if (seen.name == attribute.name) return false;
        attributes_.push_back(attribute);
    }
}

std::optional<std::string_view> PlainRowScanner::attribute(std::string_view localName) const {
    for (const Attribute& a : attributes_)
        if (a.localName == localName) return a.value;
    return std::nullopt;
}

bool PlainRowScanner::text(std::string_view& out) {
    const char* start = p_;
    const void* lt = std::memchr(p_, '<', static_cast<std::size_t>(end_ - p_));
    if (!lt) return false;
    p_ = static_cast<const char*>(lt);
    // A reference or carriage return would have to be decoded, and a view into the source cannot
    // hold decoded text.
    for (const char* c = start; c != p_; ++c)
        if (*c == '&' || *c == '\r') return false;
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
        std::string_view rest(p_, static_cast<std::size_t>(stop - p_));
        // Numeric references such as "&#10;" are refused here along with a bare '&'.
        if (!rest.starts_with("&amp;") && !rest.starts_with("&lt;") && !rest.starts_with("&gt;") &&
            !rest.starts_with("&quot;") && !rest.starts_with("&apos;"))
            return false;
    }
    return true;
}

void PlainRowScanner::skipSpace() {
    while (p_ != end_ && isSpace(*p_)) ++p_;
}

// Moves the cursor only on a full match, so callers can try one literal after another from the
// same place.
bool PlainRowScanner::literal(std::string_view text) {
    if (static_cast<std::size_t>(end_ - p_) < text.size() || std::memcmp(p_, text.data(), text.size()) != 0)
        return false;
    p_ += text.size();
    return true;
}

bool PlainRowScanner::startsElement(std::string_view open) const {
    // What follows the two bytes is checked with the attributes: "<cx" has no space before 'x'.
    return end_ - p_ > 2 && p_[0] == open[0] && p_[1] == open[1];
}

}  // namespace tabulon
