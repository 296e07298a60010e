/*
 * Keeps the content-type table as an XML document and answers lookups through two hash maps whose
 * values are handles to nodes of that document. Parsing fills the maps from the root's children,
 * the setters change a node and add its map entry together, and serialize writes the document
 * alone. Every key goes through partNameKey, and a part name through normalizePartName before
 * that, so insertion, lookup and removal must build their keys the same way or entries are missed.
 */
#include "package/content_types.hpp"

#include <sstream>

#include "package/namespaces.hpp"
#include "package/part_names.hpp"
#include "xml/xml_names.hpp"

namespace tabulon::package {
namespace {}  // namespace

// The document lives on the heap, so moving the table does not move it and the node handles in the
// maps stay valid.
ContentTypes::ContentTypes() : doc_(std::make_unique<pugi::xml_document>()) {
    pugi::xml_node decl = doc_->append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "UTF-8";
    decl.append_attribute("standalone") = "yes";
    doc_->append_child("Types").append_attribute("xmlns") = contentTypesNamespace.data();
}

Result<ContentTypes> ContentTypes::parse(std::string_view xml) {
    ContentTypes table;
    table.doc_->reset();
    // parse_default drops the XML declaration; with parse_declaration it stays in the tree and
    // serialize writes it back with its own attributes.
    pugi::xml_parse_result parsed =
        table.doc_->load_buffer(xml.data(), xml.size(), pugi::parse_default | pugi::parse_declaration);
    if (!parsed) return makeError(xml::xmlErrorText(parsed));
    if (!xml::hasLocalName(table.root(), "Types")) return makeError("content types: the root element is not Types");
    // A repeated key is not inserted, but its node stays in the document and is written out again.
    for (pugi::xml_node node : table.root().children()) {
        if (xml::hasLocalName(node, "Default"))
            table.defaults_.try_emplace(partNameKey(node.attribute("Extension").value()), node);
        else if (xml::hasLocalName(node, "Override"))
            table.overrides_.try_emplace(partNameKey(normalizePartName(node.attribute("PartName").value())), node);
    }
    return table;
}

pugi::xml_node ContentTypes::root() const { return doc_->document_element(); }

pugi::xml_node ContentTypes::findDefault(std::string_view extension) const {
    auto found = defaults_.find(partNameKey(extension));
    return found == defaults_.end() ? pugi::xml_node() : found->second;
}

pugi::xml_node ContentTypes::findOverride(std::string_view partName) const {
    auto found = overrides_.find(partNameKey(normalizePartName(partName)));
    return found == overrides_.end() ? pugi::xml_node() : found->second;
}

std::string ContentTypes::contentTypeOf(std::string_view partName) const {
    // An Override hides the Default even when it lacks a ContentType attribute; the result is then
    // the empty string.
    if (pugi::xml_node node = findOverride(partName)) return node.attribute("ContentType").value();
    if (pugi::xml_node node = findDefault(partExtension(partName))) return node.attribute("ContentType").value();
    return {};
}

bool ContentTypes::hasDefault(std::string_view extension) const { return bool(findDefault(extension)); }

void ContentTypes::setDefault(std::string_view extension, std::string_view contentType) {
    pugi::xml_node node = findDefault(extension);
    if (!node) {
        // Defaults come before overrides, as writers usually order them.
        pugi::xml_node firstOverride;
        for (pugi::xml_node child : root().children())
            if (xml::hasLocalName(child, "Override")) {
                firstOverride = child;
                break;
            }
        node = firstOverride ? root().insert_child_before("Default", firstOverride) : root().append_child("Default");
        // A view need not end in a null, so it is copied before pugixml reads it as a C string.
        node.append_attribute("Extension") = std::string(extension).c_str();
        // Created empty so that the assignment below finds it: pugixml ignores an assignment to a
        // missing attribute.
        node.append_attribute("ContentType");
        defaults_.try_emplace(partNameKey(extension), node);
    }
    node.attribute("ContentType") = std::string(contentType).c_str();
}

void ContentTypes::setOverride(std::string_view partName, std::string_view contentType) {
    pugi::xml_node node = findOverride(partName);
    if (!node) {
        node = root().append_child("Override");
        // The attribute gets a slash in front of the normalized name; the map key below is built
        // without that slash.
        node.append_attribute("PartName") = ("/" + normalizePartName(partName)).c_str();
        node.append_attribute("ContentType");
        overrides_.try_emplace(partNameKey(normalizePartName(partName)), node);
    }
    node.attribute("ContentType") = std::string(contentType).c_str();
}

void ContentTypes::removeOverride(std::string_view partName) {
    const std::string key = partNameKey(normalizePartName(partName));
    if (overrides_.erase(key) == 0) return;
    // A part listed twice loses every listing.
    for (pugi::xml_node node = root().first_child(), next; node; node = next) {
        // Read before the removal, since a removed node no longer leads to its sibling.
        next = node.next_sibling();
        if (xml::hasLocalName(node, "Override") &&
            partNameKey(normalizePartName(node.attribute("PartName").value())) == key)
            root().remove_child(node);
    }
}

std::string ContentTypes::serialize() const {
    std::ostringstream out;
    doc_->save(out, "", pugi::format_raw, pugi::encoding_utf8);
    return out.str();
}

}  // namespace tabulon::package
