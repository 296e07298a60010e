/*
 * Turns XML text into a stream of tokens, one per call of next(), without building a tree. Names,
 * raw attribute values and undecoded text are views into the caller's buffer, which must outlive
 * them; text that needs decoding goes through a buffer that later tokens reuse. A stack of open
 * element names checks nesting and tells content from top-level markup. Attribute values are
 * checked for their end and for duplicates while the start tag is read, but decoded only when
 * asked for. The first error is final: it stores a message with line and column, and next()
 * returns Error from then on.
 */
#include "xml/pull_tokenizer.hpp"

#include <algorithm>
#include <cstring>

#include "text/utf8.hpp"
#include "text/xml_text.hpp"
#include "xml/string_escapes.hpp"

namespace tabulon::xml {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Lookup table built at compile time for the bytes that end a name. Quotes, '=' and '<' are in it,
// so a malformed tag stops at the offending byte instead of taking it into the name. Bytes above
// 127 are not, so UTF-8 names pass through whole.
struct NameEnds {
    bool table[256] = {};
    constexpr NameEnds() {
        for (unsigned char c : {' ', '\t', '\n', '\r', '/', '>', '=', '<', '"', '\''}) table[c] = true;
    }
};
constexpr NameEnds nameEnds;

// Bytes that end a run of character data or an attribute value, or that need decoding in it.
enum ByteClass : unsigned char { ordinary = 0, lessThan = 1, decode = 2, quoteMark = 4, underscore = 8 };
// Gives a byte exactly one class, so the scanning loops compare with == and leave on the first
// test for ordinary bytes. Both quote characters share a class; the attribute loop must still
// check which one opened the value.
struct ByteClasses {
    unsigned char table[256] = {};
    constexpr ByteClasses() {
        table[static_cast<unsigned char>('<')] = lessThan;
        for (unsigned char c : {'&', '\r', '\n', '\t'}) table[c] = decode;
        table[static_cast<unsigned char>('"')] = quoteMark;
        table[static_cast<unsigned char>('\'')] = quoteMark;
        table[static_cast<unsigned char>('_')] = underscore;
    }
};
constexpr ByteClasses byteClasses;

// The cast matters where char is signed: a UTF-8 byte above 127 would otherwise be a negative
// index.
bool endsName(char c) { return nameEnds.table[static_cast<unsigned char>(c)]; }

// The value of a character reference body such as "#65" or "#x41"; nullopt when not valid.
std::optional<char32_t> characterReference(std::string_view body) {
    if (body.size() < 2 || body[0] != '#') return std::nullopt;
    bool hex = body[1] == 'x';
    // For "#x41" the digits are "41", which give 4 * 16 + 1 = 65; for "#65" they are "65", read in
    // base 10. Only a lower-case x marks hexadecimal.
    std::string_view digits = body.substr(hex ? 2 : 1);
    if (digits.empty() || digits.size() > 8) return std::nullopt;
    char32_t value = 0;  // eight digits fit
    for (char c : digits) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return std::nullopt;
        value = value * (hex ? 16 : 10) + static_cast<char32_t>(d);
    }
    if (!text::xmlCanCarry(value)) return std::nullopt;
    return value;
}

// These five names are the only entities known; any other name makes decodeInto fail.
std::optional<char> predefinedEntity(std::string_view name) {
    if (name == "lt") return '<';
    if (name == "gt") return '>';
    if (name == "amp") return '&';
    if (name == "quot") return '"';
    if (name == "apos") return '\'';
    return std::nullopt;
}

}  // namespace

PullTokenizer::PullTokenizer(std::string_view xml) : xml_(xml) {
    // Steps over a UTF-8 byte order mark, which would otherwise be read as text before the root
    // element.
    if (xml_.starts_with("\xEF\xBB\xBF")) pos_ = 3;
}

// Starts in the middle of a document, inside the elements named in `open`, outermost first. Later
// end tags are matched against these names, and the end of the input is an error while one of them
// is open. The root counts as seen, so a second root or a document type is refused.
PullTokenizer::PullTokenizer(std::string_view xml, std::size_t pos, std::vector<std::string_view> open)
    : xml_(xml), pos_(pos), seenRoot_(true), open_(std::move(open)) {}

PullTokenizer::Token PullTokenizer::fail(std::string_view what, std::size_t at) {
    // Keeps the iterator range of the line count inside the document.
    at = std::min(at, xml_.size());
    std::size_t line = 1 + static_cast<std::size_t>(std::count(xml_.begin(), xml_.begin() + at, '\n'));
    std::size_t lineStart = xml_.rfind('\n', at == 0 ? 0 : at - 1);
    std::size_t column = lineStart == std::string_view::npos || at == 0 ? at + 1 : at - lineStart;
    error_ = "XML syntax error on line " + std::to_string(line) + ", column " + std::to_string(column) + ": ";
    error_.append(what);
    state_ = Token::Error;
    return state_;
}

// `stringValue` applies to this call alone: it turns on the decoding of string escapes in the text
// returned. Text interrupted by a comment or a CDATA section arrives as several Text tokens, so a
// caller wanting the whole content must append them.
PullTokenizer::Token PullTokenizer::next(bool stringValue) {
    if (state_ == Token::Error || state_ == Token::EndOfDocument) return state_;
    stringValue_ = stringValue;
    // A self-closing tag such as <c/> yields StartElement and then, here, an EndElement without
    // reading further. The name stays on the stack in between, so callers see the same sequence as
    // for <c></c>.
    if (pendingEnd_) {
        pendingEnd_ = false;
        open_.pop_back();
        return state_ = Token::EndElement;
    }
    while (pos_ < xml_.size()) {
        if (xml_[pos_] == '<') {
            Token t = readMarkup();
            // Skipped markup reports itself as Text with text_ left empty, and the loop goes on.
            // An empty CDATA section looks the same and yields no token either.
            if (t != Token::Text || !text_.empty()) return state_ = t;
            continue;  // a comment, processing instruction or document type: nothing to yield
        }
        Token t = readText();
        if (t == Token::Error) return t;
        if (!open_.empty()) return state_ = t;
        // Between top-level markup only white space may stand.
        auto stray = std::find_if(text_.begin(), text_.end(), [](char c) { return !isSpace(c); });
        if (stray != text_.end())
            return fail(seenRoot_ ? "text after the root element" : "text before the root element",
                        pos_ - static_cast<std::size_t>(text_.end() - stray));
    }
    if (!open_.empty())
        return fail("unexpected end of document inside element <" + std::string(open_.back()) + ">", pos_);
    if (!seenRoot_) return fail("no root element", pos_);
    return state_ = Token::EndOfDocument;
}

PullTokenizer::Token PullTokenizer::readMarkup() {
    // Clearing the text is what lets next() tell skipped markup from a CDATA section with content.
    text_ = {};
    std::string_view rest = xml_.substr(pos_);
    if (rest.size() < 2) return fail("unexpected end of document", pos_);
    switch (rest[1]) {
    case '/': return readEndTag();
    case '?': return skipProcessingInstruction() ? Token::Text : Token::Error;
    case '!':
        if (rest.starts_with("<!--")) return skipComment() ? Token::Text : Token::Error;
        if (rest.starts_with("<![CDATA[")) {
            if (open_.empty()) return fail("CDATA section outside the root element", pos_);
            return readCData();
        }
        if (rest.starts_with("<!DOCTYPE")) {
            if (seenRoot_) return fail("document type after the root element", pos_);
            return skipDoctype() ? Token::Text : Token::Error;
        }
        return fail("unexpected markup after '<!'", pos_);
    default: return readStartTag();
    }
}

void PullTokenizer::skipSpace() {
    while (pos_ < xml_.size() && isSpace(xml_[pos_])) ++pos_;
}

// Splits at the last colon: "x:row" gives the name "x:row" and the local name "row"; without a
// colon both are equal. Leaves pos_ on the byte that ended the name. On false the error is already
// set.
bool PullTokenizer::readName(std::string_view& name, std::string_view& localName) {
    std::size_t start = pos_;
    std::size_t localStart = pos_;
    for (; pos_ < xml_.size() && !endsName(xml_[pos_]); ++pos_)
        if (xml_[pos_] == ':') localStart = pos_ + 1;
    name = xml_.substr(start, pos_ - start);
    localName = xml_.substr(localStart, pos_ - localStart);
    if (name.empty()) {
        fail(pos_ < xml_.size() ? "expected a name" : "unexpected end of document", start);
        return false;
    }
    char first = name[0];
    if ((first >= '0' && first <= '9') || first == '-' || first == '.' || first == ':') {
        fail("invalid name '" + std::string(name) + "'", start);
        return false;
    }
    return true;
}

PullTokenizer::Token PullTokenizer::readStartTag() {
    std::size_t tagStart = pos_;
    if (open_.empty() && seenRoot_) return fail("more than one root element", tagStart);
    ++pos_;
    if (!readName(name_, localName_)) return Token::Error;
    attributes_.clear();
    for (;;) {
        // Remembers where the last name or value ended, so that a="1"b="2" is refused when no
        // space was skipped before the second attribute. The tag's end is tested first, since it
        // needs no space.
        std::size_t before = pos_;
        skipSpace();
        if (pos_ >= xml_.size()) return fail("unexpected end of document in a start tag", tagStart);
        char c = xml_[pos_];
        if (c == '>' || c == '/') {
            if (c == '/') {
                if (pos_ + 1 >= xml_.size() || xml_[pos_ + 1] != '>') return fail("expected '>' after '/'", pos_);
                ++pos_;
            }
            ++pos_;
            selfClosing_ = c == '/';
            // Makes the following next() deliver the end of this element, which has no end tag to
            // read.
            pendingEnd_ = selfClosing_;
            seenRoot_ = true;
            // Pushed for self-closing tags too; next() or skipElement relies on finding the name
            // there and pops it with the pending end.
            open_.push_back(name_);
            return Token::StartElement;
        }
        if (before == pos_) return fail("expected white space before an attribute", pos_);
        Attribute attribute;
        std::size_t nameStart = pos_;
        if (!readName(attribute.name, attribute.localName)) return Token::Error;
        skipSpace();
        if (pos_ >= xml_.size() || xml_[pos_] != '=') return fail("expected '=' after attribute name", pos_);
        ++pos_;
        skipSpace();
        if (pos_ >= xml_.size() || (xml_[pos_] != '"' && xml_[pos_] != '\''))
            return fail("expected a quoted attribute value", pos_);
        char quote = xml_[pos_++];
        // pos_ stays at the start of the value while `end` runs ahead, so errors point at the
        // value and the raw view can be cut from both.
        std::size_t end = pos_;
        for (;; ++end) {
            if (end >= xml_.size()) return fail("unterminated attribute value", pos_ - 1);
            unsigned char kind = byteClasses.table[static_cast<unsigned char>(xml_[end])];
            if (kind == ordinary) continue;
            if (kind == lessThan) return fail("'<' in an attribute value", pos_);
            // The value is only marked here; attribute() decodes it if it is asked for. Line
            // breaks and tabs count because they become spaces in a value.
            if (kind == decode)
                attribute.plain = false;
            else if (xml_[end] == quote)
                break;
        }
        attribute.rawValue = xml_.substr(pos_, end - pos_);
        // Compares full names, prefix included, so a:id and b:id may stand in one tag.
        for (const Attribute& seen : attributes_)
            if (sameName(seen.name, attribute.name))
                return fail("attribute '" + std::string(attribute.name) + "' given twice", nameStart);
        attributes_.push_back(attribute);
        pos_ = end + 1;
    }
}

PullTokenizer::Token PullTokenizer::readEndTag() {
    std::size_t tagStart = pos_;
    pos_ += 2;
    if (!readName(name_, localName_)) return Token::Error;
    skipSpace();
    if (pos_ >= xml_.size() || xml_[pos_] != '>') return fail("expected '>' to close the end tag", pos_);
    ++pos_;
    if (open_.empty()) return fail("end tag </" + std::string(name_) + "> without a start tag", tagStart);
    // The name must match the innermost open element, so overlapping elements such as <a><b></a>
    // are refused at the end tag.
    if (!sameName(open_.back(), name_))
        return fail("element <" + std::string(open_.back()) + "> closed by </" + std::string(name_) + ">", tagStart);
    open_.pop_back();
    return Token::EndElement;
}

PullTokenizer::Token PullTokenizer::readText() {
    // One pass that finds the end and whether anything needs decoding; the runs between tags in
    // these parts are short, so a byte loop beats several library scans.
    std::size_t start = pos_;
    bool plain = true;
    for (; pos_ < xml_.size(); ++pos_) {
        unsigned char kind = byteClasses.table[static_cast<unsigned char>(xml_[pos_])];
        if (kind == ordinary) continue;
        if (kind == lessThan) break;
        // In text a newline or tab stands as it is; only '&' and '\r' force a decoded copy.
        if (kind == decode)
            plain = plain && (xml_[pos_] == '\n' || xml_[pos_] == '\t');
        else if (kind == underscore && stringValue_ && pos_ + 1 < xml_.size() && xml_[pos_ + 1] == 'x')
            plain = false;
    }
    std::string_view raw = xml_.substr(start, pos_ - start);
    // The common case copies nothing: the token is a view into the document.
    if (plain) {
        text_ = raw;
        return Token::Text;
    }
    decoded_.clear();
    if (!decodeInto(raw, decoded_, false, start)) return Token::Error;
    // Runs after references are resolved, on the whole decoded run.
    if (stringValue_) decodeStringEscapes(decoded_);
    text_ = decoded_;
    return Token::Text;
}

PullTokenizer::Token PullTokenizer::readCData() {
    // Skips the nine characters of "<![CDATA[". References are not decoded in the section, so
    // "&lt;" stays four characters.
    std::size_t start = pos_ + 9;
    std::size_t end = xml_.find("]]>", start);
    if (end == std::string_view::npos) return fail("unterminated CDATA section", pos_);
    pos_ = end + 3;
    std::string_view raw = xml_.substr(start, end - start);
    const bool escapes = stringValue_ && raw.find("_x") != std::string_view::npos;
    if (!escapes && raw.find('\r') == std::string_view::npos) {
        text_ = raw;
    } else {
        decoded_.clear();
        for (std::size_t i = 0; i < raw.size(); ++i) {
            // Drops the '\r' of a "\r\n" pair, whose '\n' is then copied, and turns a lone '\r'
            // into '\n', so line ends come out as they do from readText.
            if (raw[i] != '\r')
                decoded_ += raw[i];
            else if (i + 1 >= raw.size() || raw[i + 1] != '\n')
                decoded_ += '\n';
        }
        if (escapes) decodeStringEscapes(decoded_);
        text_ = decoded_;
    }
    return Token::Text;
}

bool PullTokenizer::skipComment() {
    // Searches behind the opening "<!--", so that its own dashes cannot serve as the end, as in
    // "<!-->".
    std::size_t end = xml_.find("-->", pos_ + 4);
    if (end == std::string_view::npos) {
        fail("unterminated comment", pos_);
        return false;
    }
    pos_ = end + 3;
    return true;
}

// The XML declaration is passed over here as well, so nothing it says affects the reading.
bool PullTokenizer::skipProcessingInstruction() {
    std::size_t end = xml_.find("?>", pos_ + 2);
    if (end == std::string_view::npos) {
        fail("unterminated processing instruction", pos_);
        return false;
    }
    pos_ = end + 2;
    return true;
}

bool PullTokenizer::skipDoctype() {
    std::size_t start = pos_;
    std::size_t i = pos_ + 9;
    bool inSubset = false;
    char quote = 0;
    for (; i < xml_.size(); ++i) {
        char c = xml_[i];
        // Inside quotes only the matching quote counts, so a '>' or '[' in a quoted identifier
        // does not change the state.
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '[') {
            inSubset = true;
        } else if (c == ']') {
            inSubset = false;
        } else if (c == '<' && inSubset && xml_.substr(i, 8) == "<!ENTITY") {
            fail("entity declarations are not allowed", i);
            // With no declared entities, a reference's text never expands into more references.
            return false;
        } else if (c == '>' && !inSubset) {
            // A '>' within the brackets ends an inner declaration, not the document type.
            pos_ = i + 1;
            return true;
        }
    }
    fail("unterminated document type declaration", start);
    return false;
}

// Appends to `out` without clearing it. `at` is the document offset of raw's first byte and serves
// only to place errors. On false, `out` holds what was decoded before the fault.
bool PullTokenizer::decodeInto(std::string_view raw, std::string& out, bool attributeValue, std::size_t at) {
    out.reserve(out.size() + raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        if (c == '&') {
            std::size_t semi = raw.find(';', i + 1);
            // Limits the distance to the semicolon to 12, enough for "#x" with eight digits, where
            // it is 11. A bare '&' is thus reported as such rather than paired with a far-off
            // semicolon.
            if (semi == std::string_view::npos || semi - i > 12) {
                fail("'&' without a reference", at + i);
                return false;
            }
            std::string_view body = raw.substr(i + 1, semi - i - 1);
            if (auto ch = predefinedEntity(body)) {
                out += *ch;
            } else if (auto code = characterReference(body)) {
                text::appendUtf8(out, *code);
            } else {
                fail(body.starts_with("#") ? "invalid character reference '&" + std::string(body) + ";'"
                                           : "undefined entity '&" + std::string(body) + ";'",
                     at + i);
                return false;
            }
            // Continues after the semicolon, so decoded characters are not looked at again:
            // "&amp;lt;" gives "&lt;", and "&#10;" in an attribute stays a newline although a
            // literal one becomes a space.
            i = semi;
        } else if (c == '\r') {
            if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
            out += attributeValue ? ' ' : '\n';
        } else if (attributeValue && (c == '\n' || c == '\t')) {
            out += ' ';
        } else {
            out += c;
        }
    }
    return true;
}

bool PullTokenizer::decodeAttribute(std::string_view rawValue, std::string& out) {
    out.clear();
    // A value that is a view into the document gives its own offset for error messages; for other
    // strings the current position stands in.
    std::size_t at = rawValue.data() >= xml_.data() && rawValue.data() <= xml_.data() + xml_.size()
                         ? static_cast<std::size_t>(rawValue.data() - xml_.data())
                         : pos_;
    return decodeInto(rawValue, out, true, at);
}

// Ignores prefixes, and the first match in document order answers. nullopt means either no such
// attribute or a value that failed to decode; the latter also puts the tokenizer in the error
// state. A decoded result lives in a shared buffer, so it must be used or copied before the next
// call that decodes.
std::optional<std::string_view> PullTokenizer::attribute(std::string_view localName) {
    for (const Attribute& a : attributes_) {
        if (!sameName(a.localName, localName)) continue;
        if (a.plain) return a.rawValue;
        if (!decodeAttribute(a.rawValue, attributeBuffer_)) return std::nullopt;
        return std::string_view(attributeBuffer_);
    }
    return std::nullopt;
}

// Call it while the element to skip is the innermost open one, normally right after its
// StartElement; the stack must not be empty. With two names open the target is 1, and reading goes
// on until an EndElement leaves one. That end is consumed, so the following next() gives what
// comes after the element.
bool PullTokenizer::skipElement() {
    std::size_t target = open_.size() - 1;
    // For a self-closing element the loop runs once and takes the pending end.
    while (open_.size() > target || pendingEnd_) {
        Token t = next();
        if (t == Token::Error) return false;
        if (t == Token::EndElement && open_.size() == target) return true;
    }
    return true;
}

}  // namespace tabulon::xml
