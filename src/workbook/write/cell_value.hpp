#pragma once
// A value the values routes write into a cell.
#include <string>

namespace tabulon {

struct CellValue {
    enum class Kind { Text, Number, Boolean, Formula, Error, Empty };
    Kind kind = Kind::Empty;
    // Text: the text; Number: its stored form ("1234.5"); Boolean: "1" or "0"; Formula: the
    // formula without its "="; Error: the literal ("#N/A"); Empty: nothing (the cell keeps its
    // style only).
    std::string text;
    // The format the cell's style is to take: a built-in id, else a code of its own when not
    // empty; neither keeps it.
    int numberFormat = -1;
    std::string formatCode;
    // A typed entry: the cell keeps its own format where that already shows the value as `typed`,
    // and, for a typed date or time, where it shows the parts of a date-time that were typed.
    std::string typed;
    bool date = false, time = false;
};

}  // namespace tabulon
