/*
 * Parses a relationships part with pugixml into a list in document order, passing internal targets
 * through resolveTarget on the way.
 */
#include "package/relationships.hpp"

#include <pugixml.hpp>

#include "package/part_names.hpp"
#include "xml/xml_names.hpp"

namespace tabulon::package {

Result<std::vector<Relationship>> parseRelationships(std::string_view xml, std::string_view sourcePart) {
    pugi::xml_document doc;
    pugi::xml_parse_result parsed = doc.load_buffer(xml.data(), xml.size(), pugi::parse_default);
    if (!parsed) return makeError(xml::xmlErrorText(parsed));
    pugi::xml_node root = doc.document_element();
    if (!xml::hasLocalName(root, "Relationships"))
        return makeError("relationships: the root element is not Relationships");
    std::vector<Relationship> out;
    for (pugi::xml_node node : root.children()) {
        // Other child elements are skipped, not treated as errors.
        if (!xml::hasLocalName(node, "Relationship")) continue;
        Relationship rel;
        // pugixml gives an empty string for a missing attribute, so a relationship without an Id
        // is still listed, and one without a TargetMode counts as internal.
        rel.id = node.attribute("Id").value();
        rel.type = node.attribute("Type").value();
        std::string_view target = node.attribute("Target").value();
        rel.external = std::string_view(node.attribute("TargetMode").value()) == "External";
        rel.target = rel.external ? std::string(target) : resolveTarget(sourcePart, target);
        out.push_back(std::move(rel));
    }
    return out;
}

}  // namespace tabulon::package
