#pragma once
// Moving a formula to another cell, as a shared formula reads in each cell of its range.
#include <string>
#include <string_view>

namespace tabulon {

// The formula as it reads `columns` columns right and `rows` rows down (negative: left, up) of the
// cell it was written for. Relative parts of cell, row and column references move, `$` parts stay;
// texts, names, functions, structured references and error literals are left as they are. A
// reference or range pushed off the sheet becomes #REF!.
std::string shiftFormula(std::string_view formula, int columns, int rows);

}  // namespace tabulon
