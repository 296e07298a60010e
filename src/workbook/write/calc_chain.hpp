#pragma once
// The calculation chain (xl/calcChain.xml): removing the entries of cells that lose their formula.
#include <cstdint>
#include <unordered_map>

#include <pugixml.hpp>

#include "formula/cell_ref.hpp"

namespace tabulon {

class CalcChain {
public:
    // Indexes every entry by sheet id and cell; an entry without a sheet id belongs to the sheet
    // of the entry before it.
    explicit CalcChain(pugi::xml_document& document);

    void remove(std::uint32_t sheetId, CellCoordinates cell);
    bool empty() const { return entries_.empty(); }

private:
    static std::uint64_t key(std::uint32_t sheetId, CellCoordinates cell);

    std::unordered_map<std::uint64_t, pugi::xml_node> entries_;
};

}  // namespace tabulon
