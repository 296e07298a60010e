/*
 * Extracts number formats from the styles XML in one streaming pass. The loop remembers which
 * section at depth 2 it is in, skips the sections it has no use for, and files each entry at depth
 * 3 by that section.
 */
#include "workbook/styles.hpp"

#include <charconv>

#include "xml/pull_tokenizer.hpp"

namespace tabulon {

using xml::PullTokenizer;

namespace {

// The whole text must be a non-negative integer that fits an int: "164" gives 164, while "", "12a"
// and "-1" give 0.
int formatId(std::string_view text) {
    int id = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
    return error == std::errc() && end == text.data() + text.size() && id >= 0 ? id : 0;
}

}  // namespace

Result<Styles> Styles::parse(std::string_view xml) {
    Styles styles;
    PullTokenizer tokenizer(xml);
    std::string_view section;  // the element at depth 2 that we are inside
    for (;;) {
        PullTokenizer::Token token = tokenizer.next();
        if (token == PullTokenizer::Token::EndOfDocument) return styles;
        if (token == PullTokenizer::Token::Error) return makeError(tokenizer.error());
        // After an end tag the depth is the parent's, so 1 means that a section has just closed.
        if (token == PullTokenizer::Token::EndElement && tokenizer.depth() == 1) section = {};
        if (token != PullTokenizer::Token::StartElement) continue;
        if (tokenizer.depth() == 2) {
            section = tokenizer.localName();
            if (section != "numFmts" && section != "cellXfs" && !tokenizer.skipElement())
                return makeError(tokenizer.error());
            if (tokenizer.selfClosing()) section = {};
        } else if (tokenizer.depth() == 3 && section == "cellXfs" && tokenizer.localName() == "xf") {
            // An xf without a usable id still adds a 0, since cells select their style by position
            // and a gap would shift all later ones.
            styles.cellFormatIds.push_back(formatId(tokenizer.attribute("numFmtId").value_or("0")));
        } else if (tokenizer.depth() == 3 && section == "numFmts" && tokenizer.localName() == "numFmt") {
            int id = formatId(tokenizer.attribute("numFmtId").value_or("0"));
            // When an id occurs twice, the later code replaces the earlier.
            styles.customCodes[id] = std::string(tokenizer.attribute("formatCode").value_or(""));
        }
    }
}

}  // namespace tabulon
