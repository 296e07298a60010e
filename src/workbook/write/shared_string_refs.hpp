#pragma once
// Where a worksheet's cells refer to shared strings, so that the references can be renumbered
// when unused entries leave the table. Cells are found as the read route finds them: cells with
// t="s" in the rows of every sheetData. An empty value refers to nothing; a value of decimal
// digits refers to that entry. Any other value (white space, references, comments, more than one
// <v>, an index past the table) fails the sheet: readers differ on what it refers to, so a
// renumbering could change what the cell reads as.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "result.hpp"

namespace tabulon {

// The text of a reference in the part: [begin, end) holds the digits of `index`.
struct SharedStringRef {
    std::size_t begin, end;
    std::uint32_t index;
};

// Calls onRef for every reference of a worksheet part's text, in document order. Fails when the
// part is damaged or a value is not a reference below `entries`.
Status forEachSharedStringRef(std::string_view sheetXml, std::uint32_t entries,
                              const std::function<void(const SharedStringRef&)>& onRef);

// The part's text with every reference r renumbered to newIndex[r]; all else is left as it was.
Result<std::string> renumberSharedStringRefs(std::string_view sheetXml, const std::vector<std::uint32_t>& newIndex);

// The same over a worksheet held as a document (`worksheet` is its root element): onRef gets the
// text node of each reference.
Status forEachSharedStringRef(pugi::xml_node worksheet, std::uint32_t entries,
                              const std::function<void(pugi::xml_node text, std::uint32_t index)>& onRef);

// Renumbers the references of a worksheet document in place.
Status renumberSharedStringRefs(pugi::xml_node worksheet, const std::vector<std::uint32_t>& newIndex);

}  // namespace tabulon
