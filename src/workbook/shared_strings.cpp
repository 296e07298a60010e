/*
 * Turns string items, pulled token by token, into text. One item loop does the walking and hands
 * each run of text to a callback: the append functions gather the runs in the caller's string,
 * while the table records for each item where its text lies. An item made of one run that needed
 * no decoding costs only an offset into the XML; other non-empty texts are built up in decoded_.
 * Offsets are stored instead of pointers, so decoded_ may grow and move while items are added.
 */
#include "workbook/shared_strings.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "memory/memory_pages.hpp"
#include "xml/pull_tokenizer.hpp"

namespace tabulon {

using xml::PullTokenizer;

namespace {

// Reads a string item whose start tag was just read, handing each run of its text to onText.
template <typename OnText>
bool readStringItem(PullTokenizer& tokenizer, bool decodeEscapes, OnText&& onText, bool* plain) {
    if (plain) *plain = false;
    if (tokenizer.selfClosing()) return tokenizer.next() == PullTokenizer::Token::EndElement;
    std::size_t itemDepth = tokenizer.depth();
    std::size_t children = 0;
    bool inText = false;
    for (;;) {
        switch (tokenizer.next(decodeEscapes && inText)) {
        case PullTokenizer::Token::StartElement:
            // Only direct children of the item count, so a <t> inside a rich-text run leaves the
            // flag alone. With <t> followed by <rPh> the flag turns true at the first child and
            // false again at the second, when the count reaches 2.
            if (plain && tokenizer.depth() == itemDepth + 1) *plain = ++children == 1 && tokenizer.localName() == "t";
            if (tokenizer.localName() == "rPh" || tokenizer.localName() == "phoneticPr") {
                // Phonetic parts hold <t> elements of their own; unless skipped whole, their text
                // would join the item's.
                if (!tokenizer.skipElement()) return false;
            } else {
                inText = tokenizer.localName() == "t";
            }
            break;
        case PullTokenizer::Token::EndElement:
            inText = false;
            // After an end tag the depth is the parent's, so a value below itemDepth means that
            // the item itself has closed.
            if (tokenizer.depth() < itemDepth) return true;
            break;
        case PullTokenizer::Token::Text:
            if (inText) onText(tokenizer.text());
            break;
        case PullTokenizer::Token::EndOfDocument:
        case PullTokenizer::Token::Error: return false;
        }
    }
}

}  // namespace

// On failure `out` keeps the runs appended before the error.
bool appendStringItem(PullTokenizer& tokenizer, std::string& out) {
    return readStringItem(
        tokenizer, true, [&out](std::string_view text) { out.append(text); }, nullptr);
}

bool appendStoredStringItem(PullTokenizer& tokenizer, std::string& out, bool* plain) {
    return readStringItem(
        tokenizer, false, [&out](std::string_view text) { out.append(text); }, plain);
}

bool SharedStrings::readItem(PullTokenizer& tokenizer) {
    std::string_view only;  // the text while it is one run read where it stands
    std::size_t runs = 0;
    const std::size_t start = decoded_.size();
    // For text outside the XML the unsigned difference comes out at xml_.size() or more, wrapping
    // round when the buffer lies lower in memory, so one comparison tells the two apart.
    auto offsetOf = [this](std::string_view text) {
        return reinterpret_cast<std::uintptr_t>(text.data()) - reinterpret_cast<std::uintptr_t>(xml_.data());
    };
    auto onText = [&](std::string_view text) {
        // A run decoded by the tokenizer lies in its buffer until the next token: copied at once.
        if (++runs == 1 && offsetOf(text) < xml_.size()) return void(only = text);
        // The first run was held back, so it has to go in ahead of the second. If it was copied at
        // once, `only` is empty and adds nothing.
        if (runs == 2) decoded_.append(only);
        decoded_.append(text);
    };
    if (!readStringItem(tokenizer, true, onText, nullptr)) return false;
    // An item without text still gets an entry, because cells refer to items by position.
    if (runs == 0)
        items_.push_back({0, false, 0});
    else if (runs == 1 && !only.empty())
        items_.push_back({offsetOf(only), false, only.size()});
    else
        items_.push_back({start, true, decoded_.size() - start});
    return true;
}

Result<SharedStrings> SharedStrings::parse(std::string_view xml) {
    return parseItems(xml, std::numeric_limits<std::size_t>::max());
}

Result<SharedStrings> SharedStrings::parseLeading(std::string_view xml, std::size_t items) {
    // The loop compares the count after adding an item, so a limit of 0 would never be met there.
    if (items == 0) return SharedStrings();
    return parseItems(xml, items);
}

Result<SharedStrings> SharedStrings::parseItems(std::string_view xml, std::size_t items) {
    SharedStrings strings;
    strings.xml_ = xml;
    // An item with a text takes 16 bytes of XML at least; memory reserved and not written costs
    // address space only.
    memory::reserveInHugePages(strings.items_, std::min(items, xml.size() / 16));
    PullTokenizer tokenizer(xml);
    for (;;) {
        PullTokenizer::Token token = tokenizer.next();
        if (token == PullTokenizer::Token::EndOfDocument) return strings;
        if (token == PullTokenizer::Token::Error) return makeError(tokenizer.error());
        if (token != PullTokenizer::Token::StartElement || tokenizer.depth() != 2) continue;
        if (tokenizer.localName() == "si") {
            if (!strings.readItem(tokenizer)) return makeError(tokenizer.error());
            if (strings.items_.size() == items) return strings;
        } else if (!tokenizer.skipElement()) {
            return makeError(tokenizer.error());
        }
    }
}

}  // namespace tabulon
