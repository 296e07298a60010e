#pragma once
// A cell as its part stores it, before it becomes a display text.
#include <cstddef>
#include <string_view>

#include "workbook/read/cell_display.hpp"

namespace tabulon {

struct StoredValue {
    StoredKind kind;
    std::size_t style;
    std::string_view value;  // the text of <v>, or of the inline string
    bool hasValue;
    bool hasFormula;
    std::string_view formula;       // the text of <f>; empty where the rows were scanned quickly
    std::string_view formulaType;   // t of <f>: "shared", "array" or empty
    std::string_view formulaGroup;  // si of a shared formula
};

}  // namespace tabulon
