/*
 * Keeps a shared-string XML document and a hash index over its plain entries, so that a text can
 * be turned into its entry number. The constructor indexes the entries already there; indexOf then
 * returns an existing number or appends a new entry to the document. The index is an
 * open-addressing table with linear probing whose slots refer to texts by entry number. After
 * appending, storeCounts must run for the root's counts to match the entries.
 */
#include "workbook/shared_string_table.hpp"

#include "workbook/package/xml_names.hpp"
#include "workbook/part_documents.hpp"

namespace tabulon {
namespace {

constexpr const char* mainNamespace = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

bool isXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The text element of an entry that has nothing else; empty for rich or phonetic entries.
pugi::xml_node plainText(pugi::xml_node item) {
    // A second element child, or one that isn't a t, makes the result empty; children that are not
    // elements are passed over.
    pugi::xml_node text;
    for (pugi::xml_node child : item.children()) {
        if (child.type() != pugi::node_element) continue;
        if (text || !package::hasLocalName(child, "t")) return {};
        text = child;
    }
    return text;
}

std::uint64_t hashText(std::string_view text) { return std::hash<std::string_view>{}(text); }

// The upper half of the hash goes into the slot, while the probe starts from the low bits, so the
// tag still tells apart texts that land on the same slot.
std::uint32_t tagOf(std::uint64_t hash) { return static_cast<std::uint32_t>(hash >> 32); }

// Must be a power of two, since positions are found with the mask size - 1; doubling in grow keeps
// it so.
constexpr std::size_t initialSlots = 1 << 12;

}  // namespace

bool needsSpacePreserve(std::string_view text) {
    return !text.empty() && (isXmlSpace(text.front()) || isXmlSpace(text.back()));
}

void SharedStringTable::buildEmpty(pugi::xml_document& document) {
    pugi::xml_node root = document.append_child("sst");
    root.append_attribute("xmlns") = mainNamespace;
    root.append_attribute("count") = 0;
    root.append_attribute("uniqueCount") = 0;
}

SharedStringTable::SharedStringTable(pugi::xml_document& document)
    : root_(document.document_element()),
      itemName_(qualifiedChildName(root_, "si")),
      textName_(qualifiedChildName(root_, "t")) {
    // The slots must exist before the first find, which derives its mask from their number.
    slots_.assign(initialSlots, 0);
    for (pugi::xml_node item : root_.children()) {
        if (!package::hasLocalName(item, "si")) continue;
        std::string_view text;
        if (pugi::xml_node t = plainText(item)) {
            text = t.child_value();
            std::uint64_t hash = hashText(text);
            // The first of identical entries is the one found.
            if (find(text, hash) == notFound) insert(hash, entries_);
        }
        // Entries that are not plain get an empty text and no slot. They still take a number,
        // because texts_ must line up with the positions of the entries in the document.
        texts_.push_back(text);
        ++entries_;
    }
}

// Ends at a free slot, which exists because insert keeps at least half the table empty. The tag is
// compared before the text, which spares most string comparisons.
std::uint32_t SharedStringTable::find(std::string_view text, std::uint64_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const std::uint64_t slot = slots_[i];
        if (slot == 0) return notFound;
        const auto entry = static_cast<std::uint32_t>(slot) - 1;
        if (static_cast<std::uint32_t>(slot >> 32) == tagOf(hash) && texts_[entry] == text) return entry;
    }
}

void SharedStringTable::insert(std::uint64_t hash, std::uint32_t entry) {
    // With 4096 slots the 2048th text still fits, as 2048 * 2 is not above 4096; the 2049th
    // doubles the table first.
    if ((plainCount_ + 1) * 2 > slots_.size()) grow();
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = hash & mask;
    while (slots_[i] != 0) i = (i + 1) & mask;
    // The tag fills the upper 32 bits and the entry number plus one the lower, so entry 0 is
    // stored as 1 and a zero slot means free.
    slots_[i] = (std::uint64_t(tagOf(hash)) << 32) | (entry + 1);
    ++plainCount_;
}

void SharedStringTable::grow() {
    std::vector<std::uint64_t> old(slots_.size() * 2, 0);
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (std::uint64_t slot : old) {
        if (slot == 0) continue;
        // A slot holds just half of the hash, so the full one is computed again from the text.
        // Each slot's text must therefore already be in texts_.
        std::size_t i = hashText(texts_[static_cast<std::uint32_t>(slot) - 1]) & mask;
        while (slots_[i] != 0) i = (i + 1) & mask;
        slots_[i] = slot;
    }
}

std::uint32_t SharedStringTable::indexOf(std::string_view text) {
    const std::uint64_t hash = hashText(text);
    if (std::uint32_t entry = find(text, hash); entry != notFound) return entry;
    pugi::xml_node t = root_.append_child(itemName_.c_str()).append_child(textName_.c_str());
    if (needsSpacePreserve(text)) t.append_attribute("xml:space") = "preserve";
    std::string_view stored;
    if (!text.empty()) {
        pugi::xml_node value = t.append_child(pugi::node_pcdata);
        value.set_value(text.data(), text.size());
        // The view points at the document's copy of the text, not at the caller's, which may not
        // live as long.
        stored = std::string_view(value.value(), text.size());
    }
    texts_.push_back(stored);
    insert(hash, entries_);
    appended_ = true;
    return entries_++;
}

void SharedStringTable::storeCounts() {
    // With nothing appended, the counts stay as they were read.
    if (!appended_) return;
    for (const char* name : {"count", "uniqueCount"}) {
        pugi::xml_attribute attribute = root_.attribute(name);
        if (!attribute) attribute = root_.append_attribute(name);
        attribute.set_value(entries_);
    }
}

}  // namespace tabulon
