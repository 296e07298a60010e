/*
 * Finds, and rewrites, the shared-string indexes in a worksheet's cells, either in the part's raw
 * text or in a parsed document. Both routes apply the same rule through readIndex, so an index is
 * accepted or refused alike. Over text, RefScanner reports byte ranges in document order, and the
 * renumbering copies everything between them unchanged; over a document, the text nodes are set in
 * place. Each renumbering is the walk itself with a callback that writes the new index, and it
 * takes the size of newIndex as the number of entries.
 */
#include "workbook/write/shared_string_refs.hpp"

#include <algorithm>
#include <charconv>
#include <optional>

#include "workbook/read/plain_row_scanner.hpp"
#include "xml/pull_tokenizer.hpp"
#include "xml/xml_names.hpp"

namespace tabulon {
namespace {

using xml::PullTokenizer;
using xml::sameName;
using Token = PullTokenizer::Token;

Error unfitValue() { return makeError("a shared-string cell holds a value that is no entry's index"); }

// Whether the value refers to an entry: false for an empty value. Fails for any other value.
Result<bool> readIndex(std::string_view value, std::uint32_t entries, std::uint32_t& index) {
    if (value.empty()) return false;
    // from_chars stops at the first character that is not a digit, and its end pointer is not
    // checked below, so "12 " or "1.5" has to be refused here.
    if (!std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) return unfitValue();
    // Read into 64 bits so that 4294967297 is refused as too large instead of wrapping to 1; what
    // overflows even that comes back as an error. Leading zeros are accepted: "007" is entry 7.
    std::uint64_t number = 0;
    auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    if (error != std::errc() || number >= entries) return unfitValue();
    index = static_cast<std::uint32_t>(number);
    return true;
}

// A 32-bit index has at most 10 digits, so the buffer always suffices. No terminator is written;
// callers must use the returned length.
std::size_t writeIndex(std::uint32_t index, char (&digits)[12]) {
    return static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, index).ptr - digits);
}

// Walks the rows of every sheetData as the sheet reader does: plain rows through the quick
// scanner, every other one through the tokenizer.
class RefScanner {
public:
    // The text and the callback are held by reference, not copied, so both must outlive run().
    RefScanner(std::string_view xml, std::uint32_t entries, const std::function<void(const SharedStringRef&)>& onRef)
        : xml_(xml), entries_(entries), onRef_(onRef), tokenizer_(xml) {}

    Status run() {
        for (;;) {
            Token token = tokenizer_.next();
            if (token == Token::EndOfDocument) return {};
            if (token == Token::Error) return syntaxError();
            // Depth 2 means a child of the root. Children other than sheetData are skipped whole,
            // so a nested element of that name is not taken for one.
            if (token != Token::StartElement || tokenizer_.depth() != 2) continue;
            if (Status status = sameName(tokenizer_.localName(), "sheetData") ? sheetData() : skip(); !status)
                return status;
        }
    }

private:
    Status syntaxError() const { return makeError(tokenizer_.error()); }
    Status skip() { return tokenizer_.skipElement() ? Status() : syntaxError(); }

    Status sheetData() {
        // A self-closing sheetData has no content, and the position after its tag is already
        // outside it, so the quick scanner must not start there.
        const bool scan = !tokenizer_.selfClosing();
        const std::size_t depth = tokenizer_.depth();
        for (;;) {
            // The scanner and the tokenizer share one position. Plain rows are taken until the
            // scanner declines, the tokenizer handles the next piece, and the loop then tries the
            // scanner again, so one unusual row does not slow those after it.
            while (scan && scanner_.scan(xml_, tokenizer_.position(), row_)) {
                for (const StoredCell& cell : row_.cells)
                    if (cell.type == "s" && !cell.value.empty())
                        if (Status status =
                                reference(static_cast<std::size_t>(cell.value.data() - xml_.data()), cell.value.size());
                            !status)
                            return status;
                // Without this the tokenizer would read the same rows again and report their
                // references twice.
                tokenizer_.resumeAt(row_.end);
            }
            Token token = tokenizer_.next();
            if (token == Token::Error) return syntaxError();
            if (token == Token::EndElement && tokenizer_.depth() < depth) return {};
            if (token != Token::StartElement) continue;
            RETURN_IF_ERROR(sameName(tokenizer_.localName(), "row") ? row() : skip());
        }
    }

    Status row() {
        return xml::forEachChildElement(tokenizer_,
                                        [this] { return sameName(tokenizer_.localName(), "c") ? cell() : skip(); });
    }

    Status cell() {
        std::optional<std::string_view> type = tokenizer_.attribute("t");
        // Looking for an attribute can itself meet damaged markup, which must not pass for a cell
        // without a type.
        if (tokenizer_.failed()) return syntaxError();
        if (type.value_or("") != "s") return skip();
        bool seen = false;
        return xml::forEachChildElement(tokenizer_, [&]() -> Status {
            if (!sameName(tokenizer_.localName(), "v")) return skip();
            if (seen) return unfitValue();  // the reader would join the values
            seen = true;
            return value();
        });
    }

    // The value's raw text is taken as the whole value only when the tokens agree: one text token
    // ending where the raw text ends (none for an empty value), then the end tag. A CDATA section,
    // reference or comment at its start would make them differ.
    Status value() {
        if (tokenizer_.selfClosing()) return skip();
        const std::size_t begin = tokenizer_.position(), depth = tokenizer_.depth();
        // With no further "<" the find gives npos, which the minimum turns into the end of the
        // text.
        const std::size_t end = std::min(xml_.find('<', begin), xml_.size());
        Token token = tokenizer_.next();
        const bool text = token == Token::Text;
        const std::size_t textEnd = tokenizer_.position();
        if (text) token = tokenizer_.next();
        if (token == Token::Error) return syntaxError();
        if (token != Token::EndElement || tokenizer_.depth() >= depth) return unfitValue();
        // For <v>12</v> one text token ends at the "<", and both tests hold. For <v></v> there is
        // no text token and end equals begin, so reference() gets size 0 and reports nothing.
        if (text != (end > begin) || (text && textEnd != end)) return unfitValue();
        return reference(begin, end - begin);
    }

    Status reference(std::size_t begin, std::size_t size) {
        std::uint32_t index = 0;
        Result<bool> refers = readIndex(xml_.substr(begin, size), entries_, index);
        RETURN_IF_ERROR(refers);
        // The range covers the digits alone, not the tags, so a replacement can be longer or
        // shorter without touching markup.
        if (*refers) onRef_({begin, begin + size, index});
        return {};
    }

    std::string_view xml_;
    std::uint32_t entries_;
    const std::function<void(const SharedStringRef&)>& onRef_;
    PullTokenizer tokenizer_;
    PlainRowScanner scanner_;
    PlainRow row_;
};

// The first attribute of that local name, as the tokenizer finds it.
std::string_view attributeByLocalName(pugi::xml_node node, std::string_view name) {
    for (pugi::xml_attribute attribute : node.attributes())
        if (xml::localName(attribute.name()) == name) return attribute.value();
    return {};
}

}  // namespace

Status forEachSharedStringRef(std::string_view sheetXml, std::uint32_t entries,
                              const std::function<void(const SharedStringRef&)>& onRef) {
    return RefScanner(sheetXml, entries, onRef).run();
}

Result<std::string> renumberSharedStringRefs(std::string_view sheetXml, const std::vector<std::uint32_t>& newIndex) {
    std::string out;
    out.reserve(sheetXml.size());
    // End of the source text already copied. For <v>12</v> with newIndex[12] equal to 7, the text
    // up to the 1 is copied, "7" is added, and copying goes on from the "<". This depends on
    // references arriving in document order.
    std::size_t copied = 0;
    char digits[12];
    Status status =
        forEachSharedStringRef(sheetXml, static_cast<std::uint32_t>(newIndex.size()), [&](const SharedStringRef& ref) {
            out.append(sheetXml, copied, ref.begin - copied);
            // An entry dropped from the table has no usable number in newIndex, so every entry a
            // cell refers to must have been marked as used beforehand.
            out.append(digits, writeIndex(newIndex[ref.index], digits));
            copied = ref.end;
        });
    RETURN_IF_ERROR(status);
    out.append(sheetXml, copied);
    return out;
}

Status forEachSharedStringRef(pugi::xml_node worksheet, std::uint32_t entries,
                              const std::function<void(pugi::xml_node text, std::uint32_t index)>& onRef) {
    using xml::hasLocalName;
    for (pugi::xml_node sheetData : worksheet.children()) {
        if (!hasLocalName(sheetData, "sheetData")) continue;
        for (pugi::xml_node row : sheetData.children()) {
            if (!hasLocalName(row, "row")) continue;
            for (pugi::xml_node cell : row.children()) {
                if (!hasLocalName(cell, "c") || attributeByLocalName(cell, "t") != "s") continue;
                pugi::xml_node value;
                for (pugi::xml_node child : cell.children()) {
                    if (!hasLocalName(child, "v")) continue;
                    if (value) return unfitValue();
                    value = child;
                }
                // A cell without <v> leaves value null; pugixml then gives a null child, so a
                // missing value and an empty one are both passed over.
                pugi::xml_node text = value.first_child();
                if (!text) continue;
                // The value must be a single plain text node. CDATA or a second node is refused,
                // as the text route does.
                if (text != value.last_child() || text.type() != pugi::node_pcdata) return unfitValue();
                std::uint32_t index = 0;
                Result<bool> refers = readIndex(text.value(), entries, index);
                RETURN_IF_ERROR(refers);
                if (*refers) onRef(text, index);
            }
        }
    }
    return {};
}

// Nodes change as the walk goes on, so a failure part way leaves earlier ones renumbered. A
// marking walk with the same entry count, run first, finds unfit values before any change.
Status renumberSharedStringRefs(pugi::xml_node worksheet, const std::vector<std::uint32_t>& newIndex) {
    char digits[12];
    return forEachSharedStringRef(
        worksheet, static_cast<std::uint32_t>(newIndex.size()),
        [&](pugi::xml_node text, std::uint32_t index) { text.set_value(digits, writeIndex(newIndex[index], digits)); });
}

}  // namespace tabulon
