/*
 * Keeps an index from sheet and cell to the nodes of the calculation chain, so that an entry can
 * be removed without searching the document. The index holds node handles, so the document must
 * outlive it.
 */
#include "workbook/write/calc_chain.hpp"

#include <charconv>
#include <cstring>

#include "xml/xml_names.hpp"

namespace tabulon {
namespace {

// A missing attribute reads as empty text, which does not parse, so the previous entry's id
// carries on.
std::uint32_t sheetIdOf(pugi::xml_attribute attribute, std::uint32_t otherwise) {
    const char* text = attribute.value();
    std::uint32_t id = 0;
    auto [end, error] = std::from_chars(text, text + std::strlen(text), id);
    return error == std::errc() ? id : otherwise;
}

}  // namespace

// The column takes the low 14 bits (1 to 16384, stored from 0) and the row the next 21, leaving 29
// for the sheet id. B3 on sheet 1 gives 2^35 + 3 * 16384 + 1.
std::uint64_t CalcChain::key(std::uint32_t sheetId, CellCoordinates cell) {
    return (std::uint64_t(sheetId) << 35) | (std::uint64_t(cell.row) << 14) | std::uint64_t(cell.column - 1);
}

CalcChain::CalcChain(pugi::xml_document& document) {
    std::uint32_t sheetId = 0;
    for (pugi::xml_node node : document.document_element().children()) {
        if (!xml::hasLocalName(node, "c")) continue;
        sheetId = sheetIdOf(node.attribute("i"), sheetId);
        Result<CellCoordinates> cell = parseCellRef(node.attribute("r").value());
        // For a repeated cell, the first entry is the one indexed.
        if (cell) entries_.try_emplace(key(sheetId, *cell), node);
    }
}

void CalcChain::remove(std::uint32_t sheetId, CellCoordinates cell) {
    auto it = entries_.find(key(sheetId, cell));
    if (it == entries_.end()) return;
    pugi::xml_node node = it->second;
    entries_.erase(it);
    // The next entry may rely on this one for its sheet id.
    pugi::xml_node next = node.next_sibling();
    while (next && next.type() != pugi::node_element) next = next.next_sibling();
    if (next && !next.attribute("i")) next.append_attribute("i").set_value(sheetId);
    node.parent().remove_child(node);
}

}  // namespace tabulon
