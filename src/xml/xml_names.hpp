#pragma once
// Element and attribute names of package XML compared without their namespace prefix.
#include <cstring>
#include <string>
#include <string_view>

#include <pugixml.hpp>

namespace tabulon::xml {

inline std::string_view localName(const char* qualified) {
    std::string_view name(qualified);
    std::size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

inline bool hasLocalName(const pugi::xml_node& node, std::string_view name) {
    return node.type() == pugi::node_element && localName(node.name()) == name;
}

// The first child element of that local name; null when there is none.
inline pugi::xml_node childNamed(pugi::xml_node parent, std::string_view name) {
    for (pugi::xml_node child : parent.children())
        if (hasLocalName(child, name)) return child;
    return {};
}

// The text of a document's parse failure, for error replies.
inline std::string xmlErrorText(const pugi::xml_parse_result& result) {
    return std::string("xml: ") + result.description() + " at offset " + std::to_string(result.offset);
}

}  // namespace tabulon::xml
