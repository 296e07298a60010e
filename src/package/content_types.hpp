#pragma once
// The content-type table of a package ([Content_Types].xml): defaults by extension, overrides by part.
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include <pugixml.hpp>

#include "result.hpp"

namespace tabulon::package {

inline constexpr std::string_view contentTypesPartName = "[Content_Types].xml";

class ContentTypes {
public:
    ContentTypes();  // an empty table
    static Result<ContentTypes> parse(std::string_view xml);

    // The override for the part if there is one, else the default for its extension, else "".
    std::string contentTypeOf(std::string_view partName) const;
    bool hasDefault(std::string_view extension) const;

    void setDefault(std::string_view extension, std::string_view contentType);
    void setOverride(std::string_view partName, std::string_view contentType);
    void removeOverride(std::string_view partName);

    std::string serialize() const;

private:
    pugi::xml_node root() const;
    pugi::xml_node findDefault(std::string_view extension) const;
    pugi::xml_node findOverride(std::string_view partName) const;

    std::unique_ptr<pugi::xml_document> doc_;
    // The first Default of each extension and the first Override of each part, by their lookup
    // keys (partNameKey), so that a table of many entries answers each lookup at once.
    std::unordered_map<std::string, pugi::xml_node> defaults_;
    std::unordered_map<std::string, pugi::xml_node> overrides_;
};

}  // namespace tabulon::package
