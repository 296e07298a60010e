#pragma once
// The range a values request names, resolved on its workbook: a sheet, cells in A1 notation on a
// sheet or on the first one, or a defined name.
#include <string>

#include "api/route_reply.hpp"
#include "workbook/a1_range.hpp"
#include "workbook/session.hpp"

namespace tabulon {

struct ValuesRange {
    A1Range cells;           // its sheet is the workbook's name of the worksheet, or the one to add
    bool addsSheet = false;  // a write names, with "!", a sheet the workbook lacks
};

enum class RangeUse { Read, Write };

// Without "!", the text is a sheet's name when the workbook has that sheet, else cells on the first
// sheet, else a defined name; with "!", the sheet's cells or a name local to it (else the workbook's).
// Fails with invalid_range for a text that is none of these, a name that stands for no one range
// or a sheet that is no worksheet; with sheet_not_found, listing the sheets, for a read of a sheet
// that is missing (a write adds it).
OrFailure<ValuesRange> resolveValuesRange(const WorkbookSession& session, const std::string& text, RangeUse use);

}  // namespace tabulon
