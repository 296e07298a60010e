#pragma once
// Part names and relationship targets inside a package.
#include <string>
#include <string_view>

namespace tabulon::package {

// A part name as used here: no leading '/', '/' as separator.
std::string normalizePartName(std::string_view name);

bool partNamesEqual(std::string_view a, std::string_view b);  // ASCII case-insensitive
std::string partNameKey(std::string_view name);               // ASCII lower case, for lookups

// "xl/workbook.xml" -> "xl/_rels/workbook.xml.rels"; "" (the package) -> "_rels/.rels".
std::string relationshipsPartName(std::string_view sourcePart);

// Resolves a relationship target against its source part: relative targets from the source's folder,
// absolute targets ("/...") from the package root; "." and ".." folded. Never leaves the root.
std::string resolveTarget(std::string_view sourcePart, std::string_view target);

// The relative target that leads from sourcePart to targetPart (the inverse of resolveTarget).
std::string relativeTarget(std::string_view sourcePart, std::string_view targetPart);

// The extension of a part name without the dot, lower case; empty when there is none.
std::string partExtension(std::string_view name);

}  // namespace tabulon::package
