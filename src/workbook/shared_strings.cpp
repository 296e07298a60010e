#include "workbook/shared_strings.hpp"

#include "workbook/package/memory_pages.hpp"
#include "workbook/package/pull_tokenizer.hpp"

namespace tabulon {

using package::PullTokenizer;

bool appendStringItem(PullTokenizer& tokenizer, std::string& out, bool* plain) {
    if (plain) *plain = false;
    if (tokenizer.selfClosing()) return tokenizer.next() == PullTokenizer::Token::EndElement;
    std::size_t itemDepth = tokenizer.depth();
    std::size_t children = 0;
    bool inText = false;
    for (;;) {
        switch (tokenizer.next()) {
        case PullTokenizer::Token::StartElement:
            if (plain && tokenizer.depth() == itemDepth + 1)
                *plain = ++children == 1 && tokenizer.localName() == "t";
            if (tokenizer.localName() == "rPh" || tokenizer.localName() == "phoneticPr") {
                if (!tokenizer.skipElement()) return false;
            } else {
                inText = tokenizer.localName() == "t";
            }
            break;
        case PullTokenizer::Token::EndElement:
            inText = false;
            if (tokenizer.depth() < itemDepth) return true;
            break;
        case PullTokenizer::Token::Text:
            if (inText) out.append(tokenizer.text());
            break;
        case PullTokenizer::Token::EndOfDocument:
        case PullTokenizer::Token::Error:
            return false;
        }
    }
}

Result<SharedStrings> SharedStrings::parse(std::string_view xml) {
    SharedStrings strings;
    // The texts never take more bytes than their XML, and an item with a text takes 16 bytes of it
    // at least; memory reserved and not written costs address space only.
    package::reserveInHugePages(strings.text_, xml.size());
    strings.ends_.reserve(xml.size() / 16);
    PullTokenizer tokenizer(xml);
    for (;;) {
        PullTokenizer::Token token = tokenizer.next();
        if (token == PullTokenizer::Token::EndOfDocument) return strings;
        if (token == PullTokenizer::Token::Error) return makeError(tokenizer.error());
        if (token != PullTokenizer::Token::StartElement || tokenizer.depth() != 2) continue;
        if (tokenizer.localName() == "si") {
            if (!appendStringItem(tokenizer, strings.text_)) return makeError(tokenizer.error());
            strings.ends_.push_back(strings.text_.size());
        } else if (!tokenizer.skipElement()) {
            return makeError(tokenizer.error());
        }
    }
}

}  // namespace tabulon
