#pragma once
// Relationship parts (_rels/*.rels).
#include <string>
#include <string_view>
#include <vector>

#include "result.hpp"

namespace tabulon::package {

struct Relationship {
    std::string id;
    std::string type;
    std::string target;     // resolved part name for internal targets, as written for external ones
    bool external = false;  // TargetMode="External"
};

// Parses a relationships part of the given source part; internal targets are resolved against it.
Result<std::vector<Relationship>> parseRelationships(std::string_view xml, std::string_view sourcePart);

}  // namespace tabulon::package
