#pragma once
// A value the values routes write into a cell.
#include <string>

namespace tabulon {

struct CellValue {
    enum class Kind { Text, Number, Boolean, Formula, Empty };
    Kind kind = Kind::Empty;
    // Text: the text; Number: its stored form ("1234.5"); Boolean: "1" or "0"; Formula: the
    // formula without its "="; Empty: nothing (the cell keeps its style only).
    std::string text;
    int numberFormat = -1;  // a built-in number format id the cell's style is to take; -1 keeps it
};

}  // namespace tabulon
