/*
 * Cuts a number-format code at its ';' separators and turns one section into tokens, plus an
 * optional condition and native zero digit. elementEnd is the shared rule for how far a quote,
 * escape or bracket reaches, so the splitting, the search for system tags and the Lexer agree on
 * where an element stops. Lexer::step consumes one element per pass and pushes at most one token
 * for it. The text of Literal and Digits tokens is copied into a pool owned by the caller and
 * found again by offset. Sections and token sources are views into the code passed in, which must
 * outlive them.
 */
#include "numfmt/format_lexer.hpp"

#include "numfmt/native_digits.hpp"

#include <charconv>

namespace tabulon::numfmt {
namespace {

// Length in bytes of the UTF-8 character at i, which must be inside s. A stray continuation byte
// counts as one character, and a sequence cut short by the end of the text is clipped to what is
// left.
size_t charLength(std::string_view s, size_t i) {
    auto lead = static_cast<unsigned char>(s[i]);
    size_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    return i + length <= s.size() ? length : s.size() - i;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Only the text side is folded, so word has to be given in lower case. An i beyond s.size() would
// wrap the unsigned subtraction.
bool startsWithNoCase(std::string_view s, size_t i, std::string_view word) {
    if (s.size() - i < word.size()) return false;
    for (size_t k = 0; k < word.size(); ++k) {
        if (lower(s[i + k]) != word[k]) return false;
    }
    return true;
}

bool equalsNoCase(std::string_view s, std::string_view word) {
    return s.size() == word.size() && startsWithNoCase(s, 0, word);
}

// Where the element starting at i ends, skipping quoted text, escapes, brackets, and the character
// that follows '_' or '*'.
size_t elementEnd(std::string_view s, size_t i) {
    switch (s[i]) {
    case '"': {
        size_t close = s.find('"', i + 1);
        return close == std::string_view::npos ? s.size() : close + 1;
    }
    case '\\':
    case '_':
    case '*': return i + 1 < s.size() ? i + 1 + charLength(s, i + 1) : s.size();
    case '[': {
        size_t close = s.find(']', i + 1);
        // An unclosed '[' ends right after itself. bracket() tells it from a tag by that, since
        // even "[]" ends two bytes on.
        return close == std::string_view::npos ? i + 1 : close + 1;
    }
    default: return i + charLength(s, i);
    }
}

Condition parseCondition(std::string_view text) {
    Condition condition;
    size_t i = 0;
    CompareOp op = CompareOp::None;
    // The two-character operators go first: "<=5" would otherwise match "<" and leave "=5", which
    // does not parse.
    if (text.starts_with("<="))
        op = CompareOp::LessEqual, i = 2;
    else if (text.starts_with(">="))
        op = CompareOp::GreaterEqual, i = 2;
    else if (text.starts_with("<>"))
        op = CompareOp::NotEqual, i = 2;
    else if (text.starts_with("<"))
        op = CompareOp::Less, i = 1;
    else if (text.starts_with(">"))
        op = CompareOp::Greater, i = 1;
    else if (text.starts_with("="))
        op = CompareOp::Equal, i = 1;
    while (i < text.size() && text[i] == ' ') ++i;
    // from_chars accepts a minus sign but no plus sign.
    if (i < text.size() && text[i] == '+') ++i;
    double operand = 0;
    auto [end, ec] = std::from_chars(text.data() + i, text.data() + text.size(), operand);
    // The operand must use up the whole text. Otherwise the default condition goes back, with op
    // None, and the section counts as having no condition.
    if (ec != std::errc() || end != text.data() + text.size()) return condition;
    condition.op = op;
    condition.operand = operand;
    return condition;
}

// Needs a non-empty text, which bracket() makes sure of. One letter must fill the whole tag: "mm"
// passes, "hm" does not.
bool isElapsed(std::string_view text) {
    char letter = lower(text[0]);
    if (letter != 'h' && letter != 'm' && letter != 's') return false;
    for (char c : text) {
        if (lower(c) != letter) return false;
    }
    return true;
}

class Lexer {
public:
    Lexer(std::string_view section, std::string& pool) : s_(section), pool_(pool) {}

    LexedSection run() {
        while (i_ < s_.size()) step();
        // Moves the result out, so a Lexer is good for one run.
        return std::move(out_);
    }

private:
    void step() {
        size_t start = i_;
        char c = s_[i_];
        switch (c) {
        case '"': {
            size_t end = elementEnd(s_, i_);
            // Leaves out the closing quote if there is one. The first test keeps a lone '"' at the
            // end of the section from taking its opening quote for a closing one.
            size_t stop = end > i_ + 1 && s_[end - 1] == '"' ? end - 1 : end;
            literal(s_.substr(i_ + 1, stop - i_ - 1), end);
            return;
        }
        case '\\': literal(s_.substr(i_ + 1, elementEnd(s_, i_) - i_ - 1), elementEnd(s_, i_)); return;
        case '_': literal(" ", elementEnd(s_, i_)); return;
        // The fill character is consumed together with the '*' and yields no token.
        case '*': i_ = elementEnd(s_, i_); return;
        case '[': bracket(); return;
        case '0': simple(TokenKind::Zero); return;
        case '#': simple(TokenKind::Hash); return;
        case '?': simple(TokenKind::Question); return;
        case '.': simple(TokenKind::Point); return;
        case ',': simple(TokenKind::Comma); return;
        case '%': simple(TokenKind::Percent); return;
        case '/': simple(TokenKind::Slash); return;
        case '@': simple(TokenKind::At); return;
        default: break;
        }
        // Elsewhere a zero ends the run, as it is a placeholder: "105" gives Digits "1", Zero,
        // Digits "5", while "/100" gives Slash and Digits "100".
        if (c >= '1' && c <= '9') {
            // After a fraction bar the digits are a denominator such as 100, zeros included.
            char low = !out_.tokens.empty() && out_.tokens.back().kind == TokenKind::Slash ? '0' : '1';
            while (i_ < s_.size() && s_[i_] >= low && s_[i_] <= '9') ++i_;
            // push() cuts the source from start up to i_, so i_ has to be moved past the token
            // first.
            Token& t = push(TokenKind::Digits, start);
            t.offset = static_cast<uint32_t>(pool_.size());
            t.length = static_cast<uint32_t>(i_ - start);
            pool_.append(s_.substr(start, i_ - start));
            return;
        }
        char l = lower(c);
        // Must come before the date letters, where an 'e' without a sign is read as a year.
        if (l == 'e' && i_ + 1 < s_.size() && (s_[i_ + 1] == '+' || s_[i_ + 1] == '-')) {
            i_ += 2;
            push(TokenKind::Exponent, start).plus = s_[start + 1] == '+';
            return;
        }
        if (l == 'g' && startsWithNoCase(s_, i_, "general")) {
            i_ += 7;
            push(TokenKind::General, start);
            return;
        }
        if (l == 'a' && startsWithNoCase(s_, i_, "am/pm")) {
            i_ += 5;
            push(TokenKind::AmPm, start);
            return;
        }
        if (l == 'a' && startsWithNoCase(s_, i_, "a/p")) {
            i_ += 3;
            push(TokenKind::AOrP, start).letter = c;
            return;
        }
        if (l == 'y' || l == 'e' || l == 'm' || l == 'd' || l == 'h' || l == 's') {
            while (i_ < s_.size() && lower(s_[i_]) == l) ++i_;
            Token& t = push(TokenKind::DateLetter, start);
            // Any run of 'e' becomes a four-letter year, whatever its length. The other letters
            // keep their run length, with upper and lower case mixed freely: "Mmm" gives 'm' with
            // count 3.
            t.letter = l == 'e' ? 'y' : l;
            t.count = l == 'e' ? 4 : static_cast<uint32_t>(i_ - start);
            return;
        }
        literal(s_.substr(i_, charLength(s_, i_)), i_ + charLength(s_, i_));
    }

    void bracket() {
        size_t end = elementEnd(s_, i_);
        if (end == i_ + 1) {
            literal("[", end);
            return;
        }
        std::string_view content = s_.substr(i_ + 1, end - i_ - 2);
        size_t start = i_;
        // Moved before any push, so that the token's source covers the whole tag, brackets
        // included.
        i_ = end;
        if (content.empty()) return;
        if (content[0] == '$') {
            size_t dash = content.find('-', 1);
            // In "$USD-409" the symbol is "USD"; in "$-409" it is empty and adds no literal.
            // Without a dash the count is huge and substr clips it to the rest of the tag.
            std::string_view symbol = content.substr(1, dash - 1);
            if (!symbol.empty()) addLiteral(symbol, start);
            if (dash != std::string_view::npos) out_.nativeZero = nativeZeroOf(content.substr(dash + 1));
        } else if (content[0] == '<' || content[0] == '>' || content[0] == '=') {
            out_.condition = parseCondition(content);
        } else if (isElapsed(content)) {
            Token& t = push(TokenKind::Elapsed, start);
            t.letter = lower(content[0]);
            t.count = static_cast<uint32_t>(content.size());
        }
        // Colours and other tags change nothing in the text.
    }

    void simple(TokenKind kind) {
        size_t start = i_++;
        push(kind, start);
    }

    void literal(std::string_view text, size_t next) {
        size_t start = i_;
        i_ = next;
        addLiteral(text, start);
    }

    void addLiteral(std::string_view text, size_t start) {
        Token& t = push(TokenKind::Literal, start);
        // An offset stays valid when the pool grows and reallocates, which a pointer or view into
        // it would not. It has to be read before the append.
        t.offset = static_cast<uint32_t>(pool_.size());
        t.length = static_cast<uint32_t>(text.size());
        pool_.append(text);
    }

    Token& push(TokenKind kind, size_t start) {
        Token t;
        t.kind = kind;
        t.source = s_.substr(start, i_ - start);
        out_.tokens.push_back(t);
        return out_.tokens.back();
    }

    std::string_view s_;
    std::string& pool_;
    size_t i_ = 0;
    LexedSection out_;
};

}  // namespace

// Yields one section more than there are separators, so an empty code gives one empty section and
// "0;" gives "0" and an empty one.
std::vector<std::string_view> splitSections(std::string_view code) {
    std::vector<std::string_view> sections;
    size_t start = 0;
    for (size_t i = 0; i < code.size();) {
        if (code[i] == ';') {
            sections.push_back(code.substr(start, i - start));
            start = ++i;
            continue;
        }
        i = elementEnd(code, i);
    }
    sections.push_back(code.substr(start));
    return sections;
}

std::string_view systemFormatOf(std::string_view section) {
    // Stepping by whole elements keeps a "[$" inside quotes or after a backslash from being taken
    // for a tag.
    for (size_t i = 0; i < section.size(); i = elementEnd(section, i)) {
        if (section[i] != '[' || i + 1 >= section.size() || section[i + 1] != '$') continue;
        size_t end = elementEnd(section, i);
        std::string_view content = section.substr(i + 2, end - i - 3);
        size_t dash = content.rfind('-');
        if (dash == std::string_view::npos) continue;
        std::string_view tail = content.substr(dash + 1);
        bool hex = tail.size() >= 4;
        // In "[$-F800]" the tail is "F800". Longer tails are compared by their last four
        // characters, and shorter ones are not cut, since the subtraction would wrap.
        std::string_view last4 = hex ? tail.substr(tail.size() - 4) : tail;
        if (equalsNoCase(tail, "sysdate") || (hex && equalsNoCase(last4, "f800"))) {
            return "dddd, mmmm d, yyyy";
        }
        if (equalsNoCase(tail, "systime") || (hex && equalsNoCase(last4, "f400"))) {
            return "h:mm:ss AM/PM";
        }
    }
    return {};
}

// Appends to pool without clearing it, so several sections can share one pool.
LexedSection lexSection(std::string_view section, std::string& pool) { return Lexer(section, pool).run(); }

}  // namespace tabulon::numfmt
