/*
 * Runs shiftFormula over a table of formulas, moving them by a number of columns and rows and
 * comparing the whole resulting text, so anything that is not a movable reference must come back
 * unchanged.
 */
#include "formula/formula_shift.hpp"

#include <gtest/gtest.h>

namespace tabulon {
namespace {

// A "$" pins the part after it: "$A3*C$2" moved one column gives "$A3*D$2". ABCD1 and XFE1 lie
// beyond the last column, so they are names and stay. If one end of a range leaves the sheet the
// whole range becomes a single #REF!, as with XFC1:XFD1 moved right.
TEST(ShiftFormula, Cases) {
    const struct {
        const char* formula;
        // Negative values move left and up; A5 moved by -1 column would land before column A and
        // becomes #REF!.
        int columns, rows;
        const char* expected;
    } cases[] = {
        {"$A3*C$2", 1, 0, "$A3*D$2"},
        {"A1+b2-$C$3", 2, 3, "C4+D5-$C$3"},
        {"SUM(A1:B2)/$A$1:B$2", 1, 1, "SUM(B2:C3)/$A$1:C$2"},
        {"A5+A5", -1, -4, "#REF!+#REF!"},
        {"B5", -1, -4, "A1"},
        // sheet-qualified and 3-D references move, their sheet names do not
        {"Sheet2!A1+'My sheet'!$A1:B2", 1, 1, "Sheet2!B2+'My sheet'!$A2:C3"},
        {"'it''s A1'!A1&'B2'!B2", 1, 0, "'it''s A1'!B1&'B2'!C2"},
        {"SUM(Sheet1:Sheet3!A1)", 0, 1, "SUM(Sheet1:Sheet3!A2)"},
        {"[1]Sheet1!A1", 1, 0, "[1]Sheet1!B1"},
        // whole columns and rows
        {"SUM(A:A)+COUNT($B:C)", 1, 5, "SUM(B:B)+COUNT($B:D)"},
        {"SUM(3:3,$3:4)", 2, 2, "SUM(5:5,$3:6)"},
        {"Sheet1!1:1", 0, 1, "Sheet1!2:2"},
        // left as they are
        {"\"A1\"&A1&\"say \"\"B2\"\"\"", 1, 0, "\"A1\"&B1&\"say \"\"B2\"\"\""},
        {"LOG10(A1)+ATAN2(B1,1)", 1, 0, "LOG10(B1)+ATAN2(C1,1)"},
        {"_xlfn.XLOOKUP(A1,Rate,TAX_2024)", 0, 1, "_xlfn.XLOOKUP(A2,Rate,TAX_2024)"},
        {"Table1[[#This Row],[Col A1]]+[@B2]*A1", 0, 1, "Table1[[#This Row],[Col A1]]+[@B2]*A2"},
        {"T[Col'[1']]+A1", 1, 0, "T[Col'[1']]+B1"},
        {"IF(A1,#N/A,#DIV/0!)&#REF!&#NAME?", 0, 1, "IF(A2,#N/A,#DIV/0!)&#REF!&#NAME?"},
        {"1.5E+3+3+TRUE+{1,2;3,4}+ABCD1+XFE1", 1, 1, "1.5E+3+3+TRUE+{1,2;3,4}+ABCD1+XFE1"},
        {"SUM(A1#)", 1, 0, "SUM(B1#)"},
        {"A:B!C1", 0, 1, "A:B!C2"},
        // pushed off the sheet
        {"XFD1+XFC1", 1, 0, "#REF!+XFD1"},
        {"SUM(XFC1:XFD1)+Sheet2!A1048576", 1, 1, "SUM(#REF!)+Sheet2!#REF!"},
        {"XFD:XFD+1048576:1048576+$XFD1", 1, 1, "#REF!+#REF!+$XFD2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shiftFormula(c.formula, c.columns, c.rows), c.expected)
            << c.formula << " by " << c.columns << "," << c.rows;
}

}  // namespace
}  // namespace tabulon
