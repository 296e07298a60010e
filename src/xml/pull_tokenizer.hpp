#pragma once
// A pull tokenizer over an XML document held in memory. It yields start and end tags with their
// attributes and the text between them, and builds no tree, so a part of any size is read in one
// pass with views into the buffer. Names are matched on their local part (any namespace prefix).
// There is no entity expansion: a document type that declares entities is refused.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "result.hpp"

namespace tabulon::xml {

// Name equality that settles most cases on the length and first byte, without a library call:
// the names compared in these parts are mostly one to three bytes long.
inline bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && (a.empty() || (a[0] == b[0] && a.substr(1) == b.substr(1)));
}

class PullTokenizer {
public:
    enum class Token { StartElement, EndElement, Text, EndOfDocument, Error };

    struct Attribute {
        std::string_view name;       // qualified, as written
        std::string_view localName;  // without the prefix
        std::string_view rawValue;   // between the quotes, references not yet decoded
        bool plain = true;           // nothing to decode: no reference, no white space to normalise
    };

    explicit PullTokenizer(std::string_view xml);
    // Continues the document at `pos` as a tokenizer that got there would: inside the `open`
    // elements (qualified names, outermost first), between two tokens.
    PullTokenizer(std::string_view xml, std::size_t pos, std::vector<std::string_view> open);

    // Moves to the next token. After EndOfDocument or Error, stays there. With `stringValue`, a
    // Text token is a string value of the workbook, whose _xHHHH_ escapes are decoded too.
    Token next(bool stringValue = false);

    // StartElement and EndElement: the element's name without its prefix. A self-closing tag
    // yields a StartElement and then an EndElement of the same name.
    std::string_view localName() const { return localName_; }
    bool selfClosing() const { return selfClosing_; }

    // StartElement: the attributes, in document order.
    const std::vector<Attribute>& attributes() const { return attributes_; }
    // The decoded value of the first attribute with this local name; the view lasts until the
    // next call of attribute() or next().
    std::optional<std::string_view> attribute(std::string_view localName);
    bool decodeAttribute(std::string_view rawValue, std::string& out);

    // Text: character data or a CDATA section, references decoded; valid until next().
    std::string_view text() const { return text_; }

    // Error: what is wrong and where. A failed attribute() also moves the tokenizer to Error.
    bool failed() const { return state_ == Token::Error; }
    const std::string& error() const { return error_; }

    // Depth of open elements (1 inside the root element).
    std::size_t depth() const { return open_.size(); }
    const std::vector<std::string_view>& openElements() const { return open_; }

    // Where the next token starts. resumeAt moves there past content that a caller has read
    // itself: whole elements and character data, between tokens of the same element.
    std::size_t position() const { return pos_; }
    void resumeAt(std::size_t pos) { pos_ = pos; }

    // Skips the rest of the element whose StartElement was just read, its end tag included.
    // Returns false on a syntax error.
    bool skipElement();

private:
    Token fail(std::string_view what, std::size_t at);
    Token readMarkup();
    Token readStartTag();
    Token readEndTag();
    Token readText();
    Token readCData();
    bool skipComment();
    bool skipProcessingInstruction();
    bool skipDoctype();
    bool readName(std::string_view& name, std::string_view& localName);
    void skipSpace();
    bool decodeInto(std::string_view raw, std::string& out, bool attributeValue, std::size_t at);

    std::string_view xml_;
    std::size_t pos_ = 0;
    Token state_ = Token::Text;
    bool pendingEnd_ = false;
    bool seenRoot_ = false;
    bool stringValue_ = false;
    bool selfClosing_ = false;
    std::string_view name_;
    std::string_view localName_;
    std::string_view text_;
    std::vector<Attribute> attributes_;
    std::vector<std::string_view> open_;
    std::string decoded_;
    std::string attributeBuffer_;
    std::string error_;
};

// Calls onChild (giving a Status) at the start of each child element of the element whose
// StartElement was just read, up to its end tag; stops at the first failure, a syntax error
// failing with the tokenizer's text.
template <typename OnChild>
Status forEachChildElement(PullTokenizer& tokenizer, OnChild onChild) {
    const std::size_t depth = tokenizer.depth();
    for (;;) {
        PullTokenizer::Token token = tokenizer.next();
        if (token == PullTokenizer::Token::Error) return makeError(tokenizer.error());
        if (token == PullTokenizer::Token::EndElement && tokenizer.depth() < depth) return {};
        if (token == PullTokenizer::Token::StartElement) RETURN_IF_ERROR(onChild());
    }
}

}  // namespace tabulon::xml
