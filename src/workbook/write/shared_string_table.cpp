/*
 * Keeps the shared strings part as its original text plus an index from each plain string to its
 * entry number. The text is not edited when strings are added: new ones live in memory blocks and
 * are spliced in before the root's end when the part is written. Entries below storedEntries_ are
 * in source_, those from there on are written from texts_, and savedEntries_ marks how far the
 * last save went. Dropping entries rewrites source_ and renumbers the rest, after which an append
 * is refused until markSaved is called.
 */
#include "workbook/write/shared_string_table.hpp"

#include <algorithm>
#include <charconv>

#include <pugixml.hpp>

#include "memory/memory_pages.hpp"
#include "text/xml_text.hpp"
#include "workbook/part_documents.hpp"
#include "workbook/shared_strings.hpp"
#include "xml/pull_tokenizer.hpp"

namespace tabulon {
namespace {

using xml::PullTokenizer;

// The root is self-closing, so writing an empty table takes the branches that open the tag and add
// an end tag.
constexpr std::string_view emptyTableXml =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="0" uniqueCount="0"/>)";

bool isXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::uint64_t hashText(std::string_view text) { return std::hash<std::string_view>{}(text); }

// The upper half of the hash is kept in the slot, while the slot's position comes from the low
// bits, so the tag tells apart texts that land close together.
std::uint32_t tagOf(std::uint64_t hash) { return static_cast<std::uint32_t>(hash >> 32); }

// Must be a power of two, as must each later size, because positions are taken with size - 1 as a
// mask.
constexpr std::size_t initialSlots = 1 << 16;
constexpr std::size_t textBlockSize = 1 << 20;

// Where the root element's start tag lies: from its "<" to its ">".
struct RootTag {
    // end is the position of the ">" itself, so the tag is end - begin + 1 characters long.
    std::size_t begin = 0, end = 0;
    std::string name;
    bool selfClosing = false;
};

std::optional<RootTag> findRootTag(std::string_view xml) {
    std::size_t at = 0;
    for (;;) {
        at = xml.find('<', at);
        if (at == std::string_view::npos || at + 1 >= xml.size()) return std::nullopt;
        // Comments are skipped to "-->" because they may hold a ">" of their own; declarations and
        // processing instructions are skipped to the next ">".
        if (xml.compare(at, 4, "<!--") == 0) {
            at = xml.find("-->", at);
        } else if (xml[at + 1] == '?' || xml[at + 1] == '!') {
            at = xml.find('>', at);
        } else {
            break;
        }
        if (at == std::string_view::npos) return std::nullopt;
    }
    RootTag tag;
    tag.begin = at;
    char quote = 0;
    for (std::size_t i = at + 1; i < xml.size(); ++i) {
        const char c = xml[i];
        // A ">" inside a quoted attribute value does not end the tag, and the other kind of quote
        // inside it does not end the value.
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            tag.end = i;
            tag.selfClosing = xml[i - 1] == '/';
            std::size_t nameEnd = xml.find_first_of(" \t\r\n/>", at + 1);
            tag.name = std::string(xml.substr(at + 1, nameEnd - at - 1));
            return tag;
        }
    }
    return std::nullopt;
}

// The root's start tag with both counts set, written open (">").
Result<std::string> startTagWithCounts(std::string_view tag, bool selfClosing, std::uint32_t count) {
    std::string closed(tag);
    // A lone open tag is not well-formed, so it is closed for the parser: <sst count="2"> becomes
    // <sst count="2"/>.
    if (!selfClosing) closed.insert(closed.size() - 1, "/");
    pugi::xml_document document;
    pugi::xml_parse_result parsed = document.load_buffer(closed.data(), closed.size(), pugi::parse_default);
    if (!parsed) return makeError(std::string("xml: ") + parsed.description());
    pugi::xml_node root = document.document_element();
    for (const char* name : {"count", "uniqueCount"}) {
        pugi::xml_attribute attribute = root.attribute(name);
        if (!attribute) attribute = root.append_attribute(name);
        attribute.set_value(count);
    }
    // The serialized element ends in "/>" and perhaps a line break. These are stripped back to the
    // quote of the last attribute, which exists because both counts were just set, and ">" is put
    // in their place.
    std::string text = serializeXml(document);
    while (!text.empty() && (text.back() == '>' || text.back() == '/' || isXmlSpace(text.back()))) text.pop_back();
    return text + ">";
}

}  // namespace

bool needsSpacePreserve(std::string_view text) {
    // Without xml:space="preserve" a reader may drop the outer white space: " a" needs it, "a b"
    // does not.
    return !text.empty() && (isXmlSpace(text.front()) || isXmlSpace(text.back()));
}

std::unique_ptr<SharedStringTable> SharedStringTable::empty() {
    std::unique_ptr<SharedStringTable> table(new SharedStringTable());
    table->source_ = emptyTableXml;
    table->slots_.assign(initialSlots, 0);
    return table;
}

Result<std::unique_ptr<SharedStringTable>> SharedStringTable::read(std::string_view xml) {
    std::unique_ptr<SharedStringTable> table(new SharedStringTable());
    memory::reserveInHugePages(table->source_, xml.size());
    // The tokenizer runs over the table's own copy, so the table does not depend on the caller's
    // text after this returns.
    table->source_ = xml;
    table->slots_.assign(initialSlots, 0);
    PullTokenizer tokenizer(table->source_);
    std::string text;
    for (;;) {
        PullTokenizer::Token token = tokenizer.next();
        if (token == PullTokenizer::Token::EndOfDocument) break;
        if (token == PullTokenizer::Token::Error) return makeError(tokenizer.error());
        if (token != PullTokenizer::Token::StartElement) continue;
        if (tokenizer.depth() == 1) {
            table->reserveFor(tokenizer.attribute("uniqueCount"));
            continue;
        }
        if (tokenizer.depth() != 2) continue;
        // Other children of the root, such as extensions, are skipped and take no entry number.
        if (tokenizer.localName() != "si") {
            if (!tokenizer.skipElement()) return makeError(tokenizer.error());
            continue;
        }
        bool plain = false;
        text.clear();
        if (!appendStoredStringItem(tokenizer, text, &plain)) return makeError(tokenizer.error());
        // An item that is not plain still takes its number, but its text is not offered for
        // lookup, so a plain string never resolves to a formatted one.
        table->addEntry(plain ? std::optional<std::string_view>(text) : std::nullopt);
    }
    table->storedEntries_ = table->savedEntries_ = table->entries_;
    return table;
}

// The table's own count spares the rehashing while it is read; no more than the text could hold.
void SharedStringTable::reserveFor(std::optional<std::string_view> uniqueCount) {
    std::size_t count = 0;
    if (!uniqueCount ||
        std::from_chars(uniqueCount->data(), uniqueCount->data() + uniqueCount->size(), count).ec != std::errc())
        return;
    // Caps a count that claims more than the text can hold, so it cannot force a huge allocation.
    count = std::min(count, source_.size() / 5);  // "<si/>" is the shortest entry
    // Twice the count keeps the table at most half full: 100000 entries lead to 262144 slots.
    std::size_t slots = initialSlots;
    while (slots < count * 2) slots *= 2;
    memory::reserveInHugePages(texts_, count);
    if (slots > slots_.size()) {
        // Clearing loses whatever is in the slots, which is harmless only because the root's start
        // tag is read before the first item.
        slots_.clear();
        memory::reserveInHugePages(slots_, slots);
        slots_.resize(slots);
    }
}

void SharedStringTable::addEntry(std::optional<std::string_view> plainText) {
    std::string_view kept;
    if (plainText) {
        const std::uint64_t hash = hashText(*plainText);
        // For the items "a", "b", "a" the third gets entry 2 with an empty text and no slot, so
        // lookups give 0 while the numbers still match the positions cells refer to.
        if (find(*plainText, hash) == notFound) {
            kept = keep(*plainText);
            texts_.push_back(kept);
            insert(hash, entries_);
            ++entries_;
            return;
        }
    }
    texts_.push_back({});
    ++entries_;
}

std::uint32_t SharedStringTable::find(std::string_view text, std::uint64_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const std::uint64_t slot = slots_[i];
        // An empty slot ends the search. There is always one, because insert keeps at least half
        // of them free.
        if (slot == 0) return notFound;
        // The low half holds the entry plus one, so that entry 0 differs from an empty slot.
        const auto entry = static_cast<std::uint32_t>(slot) - 1;
        // The tag is compared first, which spares reading the text for most slots that do not
        // match.
        if (static_cast<std::uint32_t>(slot >> 32) == tagOf(hash) && texts_[entry] == text) return entry;
    }
}

void SharedStringTable::insert(std::uint64_t hash, std::uint32_t entry) {
    // Grows before the table passes half full: with 65536 slots, the 32769th plain text doubles
    // it. No check for duplicates is made here; callers have already searched.
    if ((plainCount_ + 1) * 2 > slots_.size()) grow();
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = hash & mask;
    while (slots_[i] != 0) i = (i + 1) & mask;
    // Entry 5 with tag 0xAB is stored as 0xAB00000006.
    slots_[i] = (std::uint64_t(tagOf(hash)) << 32) | (entry + 1);
    ++plainCount_;
}

void SharedStringTable::grow() {
    std::vector<std::uint64_t> old(slots_.size() * 2, 0);
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (std::uint64_t slot : old) {
        if (slot == 0) continue;
        // The slot holds just the upper half of the hash, so the position has to be worked out
        // again from the text. The slot's value moves over unchanged.
        std::size_t i = hashText(texts_[static_cast<std::uint32_t>(slot) - 1]) & mask;
        while (slots_[i] != 0) i = (i + 1) & mask;
        slots_[i] = slot;
    }
}

std::string_view SharedStringTable::keep(std::string_view text) {
    if (text.empty()) return {};
    // A text that does not fit starts a new block, of its own size if it is longer than the usual
    // one. Blocks are neither resized nor freed here, so views handed out earlier stay valid.
    if (blocks_.empty() || blockSize_ - blockUsed_ < text.size()) {
        blockSize_ = std::max(textBlockSize, text.size());
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(blockSize_));
        blockUsed_ = 0;
    }
    char* at = blocks_.back().get() + blockUsed_;
    std::copy(text.begin(), text.end(), at);
    blockUsed_ += text.size();
    return {at, text.size()};
}

std::uint32_t SharedStringTable::indexOf(std::string_view text) {
    const std::uint64_t hash = hashText(text);
    if (std::uint32_t entry = find(text, hash); entry != notFound) return entry;
    // The text is copied because the caller's view need not last, and the entry is written from
    // this copy on each later save.
    texts_.push_back(keep(text));
    insert(hash, entries_);
    changed_ = true;
    return entries_++;
}

Result<std::vector<std::uint32_t>> SharedStringTable::dropUnused(const std::vector<bool>& used) {
    // used must cover all entries. With entries 0, 2 and 3 of four in use, the result is 0,
    // notFound, 1, 2: order is kept and gaps close.
    std::vector<std::uint32_t> newIndex(entries_, notFound);
    std::uint32_t kept = 0, keptStored = 0;
    for (std::uint32_t entry = 0; entry < entries_; ++entry) {
        if (!used[entry]) continue;
        newIndex[entry] = kept++;
        if (entry < storedEntries_) ++keptStored;
    }

    // A stored item that goes is cut from where the token before it ended to its end tag.
    std::string text;
    memory::reserveInHugePages(text, source_.size());
    std::size_t copied = 0;
    std::uint32_t entry = 0;
    PullTokenizer tokenizer(source_);
    for (;;) {
        // Taken before the token is read, so for an item's start tag it is the position of its
        // "<".
        const std::size_t before = tokenizer.position();
        PullTokenizer::Token token = tokenizer.next();
        if (token == PullTokenizer::Token::EndOfDocument) break;
        if (token == PullTokenizer::Token::Error) return makeError(tokenizer.error());
        if (token != PullTokenizer::Token::StartElement || tokenizer.depth() != 2) continue;
        const bool item = tokenizer.localName() == "si";
        if (!tokenizer.skipElement()) return makeError(tokenizer.error());
        // entry advances for each si, kept or not, and for nothing else; that keeps it equal to
        // the item's number in the table.
        if (!item || used[entry++]) continue;
        text.append(source_, copied, before - copied);
        copied = tokenizer.position();
    }
    text.append(source_, copied);

    // The returns on error all lie above, so a failure leaves the table as it was. The new slots
    // have the same size and cannot overfill, since entries only go.
    std::vector<std::uint64_t> slots(slots_.size(), 0);
    const std::size_t mask = slots.size() - 1;
    plainCount_ = 0;
    for (std::uint64_t slot : slots_) {
        if (slot == 0 || !used[static_cast<std::uint32_t>(slot) - 1]) continue;
        const std::uint32_t old = static_cast<std::uint32_t>(slot) - 1;
        std::size_t i = hashText(texts_[old]) & mask;
        while (slots[i] != 0) i = (i + 1) & mask;
        // The tag depends on the text alone and is kept; only the entry number in the low half
        // changes.
        slots[i] = (slot >> 32 << 32) | (newIndex[old] + 1);
        ++plainCount_;
    }
    std::vector<std::string_view> texts;
    texts.reserve(kept);
    for (std::uint32_t old = 0; old < entries_; ++old)
        if (used[old]) texts.push_back(texts_[old]);

    slots_.swap(slots);
    texts_.swap(texts);
    // Replacing the source does not disturb texts_, whose views point into the blocks.
    source_ = std::move(text);
    entries_ = kept;
    storedEntries_ = keptStored;
    changed_ = true;
    // Old numbers no longer match the saved part, so writeAppended and storedText decline until
    // the next markSaved.
    rewritten_ = true;
    return newIndex;
}

namespace {

// Where new items go: before the root's end tag, or before an extLst that follows the last item,
// since the format wants extensions last.
// Only the text after the last item is searched for the extLst: a search of the whole table costs
// as much as the rest of a small write.
std::size_t itemsEnd(std::string_view source, const std::string& prefix) {
    // The root must have an end tag, which is then the last "</" in the text; callers handle a
    // self-closing root themselves.
    const std::size_t close = source.rfind("</");
    const std::size_t lastItemEnd = source.rfind("</" + prefix + "si>", close);
    // With no closing si tag the search covers everything before the root's end.
    const std::size_t from = lastItemEnd == std::string_view::npos ? 0 : lastItemEnd;
    const std::size_t extensions = source.substr(from, close - from).rfind("<" + prefix + "extLst");
    return extensions == std::string_view::npos ? close : from + extensions;
}

}  // namespace

// Where the pieces of the part's text lie, and how new items are written.
struct SharedStringTable::Layout {
    RootTag root;
    std::string startTag;  // with both counts set
    // The offset in source_ where new items are put in.
    std::size_t closeAt = 0;
    std::string itemOpen, itemClose, textOpen, textClose, preservedOpen;
};

Result<SharedStringTable::Layout> SharedStringTable::layout() const {
    std::optional<RootTag> root = findRootTag(source_);
    if (!root) return makeError("shared strings: no root element");
    Result<std::string> startTag = startTagWithCounts(
        std::string_view(source_).substr(root->begin, root->end - root->begin + 1), root->selfClosing, entries_);
    RETURN_IF_ERROR(startTag);
    const std::size_t colon = root->name.find(':');
    // Keeps the colon, so "x:sst" gives "x:" and the new items become x:si and x:t like their
    // root.
    const std::string prefix = colon == std::string::npos ? "" : root->name.substr(0, colon + 1);
    Layout l;
    // For a self-closing root the items go right after its tag, and the writers supply the end
    // tag.
    l.closeAt = root->selfClosing ? root->end + 1 : itemsEnd(source_, prefix);
    l.root = std::move(*root);
    l.startTag = std::move(*startTag);
    l.itemOpen = "<" + prefix + "si>";
    l.itemClose = "</" + prefix + "si>";
    l.textOpen = "<" + prefix + "t>";
    l.textClose = "</" + prefix + "t>";
    l.preservedOpen = "<" + prefix + "t xml:space=\"preserve\">";
    return l;
}

void SharedStringTable::appendItems(std::string& out, const Layout& l, std::uint32_t from) const {
    for (std::uint32_t entry = from; entry < entries_; ++entry) {
        // Only entries added by indexOf may be written this way: a stored item that is formatted
        // or a duplicate has an empty text here.
        std::string_view text = texts_[entry];
        out += l.itemOpen;
        out += needsSpacePreserve(text) ? l.preservedOpen : l.textOpen;
        text::appendXmlEscaped(out, text, text::XmlEscape::content);
        out += l.textClose;
        out += l.itemClose;
    }
}

Result<SharedStringTable::PartText> SharedStringTable::write() const {
    Result<Layout> l = layout();
    RETURN_IF_ERROR(l);
    std::size_t bytes = source_.size() + l->startTag.size();
    for (std::uint32_t entry = storedEntries_; entry < entries_; ++entry)
        bytes += texts_[entry].size() + l->itemOpen.size() + l->itemClose.size() + l->preservedOpen.size() +
                 l->textClose.size();

    PartText part;
    std::string& out = part.text;
    // The extra sixteenth leaves room for characters that grow when escaped.
    memory::reserveInHugePages(out, bytes + bytes / 16);
    out.append(source_, 0, l->root.begin);
    out += l->startTag;
    part.headSize = out.size();
    // For a self-closing root this length is zero, as closeAt is just past the tag.
    out.append(source_, l->root.end + 1, l->closeAt - l->root.end - 1);
    // Starts at storedEntries_ even after a save, because source_ never receives the added items.
    appendItems(out, *l, storedEntries_);
    const std::size_t tailAt = out.size();
    if (l->root.selfClosing) out += "</" + l->root.name + ">";
    out.append(source_, l->closeAt);
    part.tailSize = out.size() - tailAt;
    return part;
}

Result<SharedStringTable::Appended> SharedStringTable::writeAppended() const {
    if (rewritten_) return makeError("shared strings: entries were dropped");
    Result<Layout> l = layout();
    RETURN_IF_ERROR(l);
    Appended appended;
    appended.head.assign(source_, 0, l->root.begin);
    appended.head += l->startTag;
    // Starts at savedEntries_, unlike write(). With 10 entries read, 2 added and saved, and 1 more
    // added, write() renders entries 10 to 12 and this just entry 12.
    appendItems(appended.items, *l, savedEntries_);
    if (l->root.selfClosing) appended.tail = "</" + l->root.name + ">";
    appended.tail.append(source_, l->closeAt);
    return appended;
}

std::optional<SharedStringTable::StoredText> SharedStringTable::storedText() const {
    // source_ stands for the saved part only while no added entry has been saved and no drop is
    // pending.
    if (rewritten_ || savedEntries_ != storedEntries_) return std::nullopt;
    std::optional<RootTag> root = findRootTag(source_);
    if (!root || root->selfClosing) return std::nullopt;
    const std::size_t colon = root->name.find(':');
    const std::size_t closeAt = itemsEnd(source_, colon == std::string::npos ? "" : root->name.substr(0, colon + 1));
    const std::string_view source = source_;
    // The three views cover source_ without gaps: start through root tag, items, and the rest.
    // They end with the next change of source_.
    return StoredText{source.substr(0, root->end + 1), source.substr(root->end + 1, closeAt - root->end - 1),
                      source.substr(closeAt)};
}

void SharedStringTable::markSaved() {
    // storedEntries_ is left alone, since saving does not change source_.
    savedEntries_ = entries_;
    changed_ = false;
    rewritten_ = false;
}

std::size_t SharedStringTable::memoryBytes() const {
    // Capacities are counted, not sizes, so memory that is reserved but not yet filled is
    // included.
    return source_.capacity() + blocks_.size() * textBlockSize + slots_.capacity() * sizeof(std::uint64_t) +
           texts_.capacity() * sizeof(std::string_view);
}

}  // namespace tabulon
