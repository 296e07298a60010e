#include "workbook/shared_string_table.hpp"

#include "workbook/package/xml_names.hpp"
#include "workbook/part_documents.hpp"

namespace tabulon {
namespace {

constexpr const char* mainNamespace = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

bool isXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The text element of an entry that has nothing else; empty for rich or phonetic entries.
pugi::xml_node plainText(pugi::xml_node item) {
    pugi::xml_node text;
    for (pugi::xml_node child : item.children()) {
        if (child.type() != pugi::node_element) continue;
        if (text || !package::hasLocalName(child, "t")) return {};
        text = child;
    }
    return text;
}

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
    for (pugi::xml_node item : root_.children()) {
        if (!package::hasLocalName(item, "si")) continue;
        if (pugi::xml_node text = plainText(item)) plain_.try_emplace(text.child_value(), entries_);
        ++entries_;
    }
}

std::uint32_t SharedStringTable::indexOf(std::string_view text) {
    if (auto it = plain_.find(text); it != plain_.end()) return it->second;
    pugi::xml_node t = root_.append_child(itemName_.c_str()).append_child(textName_.c_str());
    if (needsSpacePreserve(text)) t.append_attribute("xml:space") = "preserve";
    std::string_view stored;
    if (!text.empty()) {
        pugi::xml_node value = t.append_child(pugi::node_pcdata);
        value.set_value(text.data(), text.size());
        stored = std::string_view(value.value(), text.size());
    }
    plain_.emplace(stored, entries_);
    appended_ = true;
    return entries_++;
}

void SharedStringTable::storeCounts() {
    if (!appended_) return;
    for (const char* name : {"count", "uniqueCount"}) {
        pugi::xml_attribute attribute = root_.attribute(name);
        if (!attribute) attribute = root_.append_attribute(name);
        attribute.set_value(entries_);
    }
}

}  // namespace tabulon
