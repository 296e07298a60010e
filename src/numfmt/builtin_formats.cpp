/*
 * Maps a built-in number format id to its format code by using the id as an index into a constant
 * table.
 */
#include "numfmt/number_format.hpp"

#include <array>

namespace tabulon::numfmt {
namespace {

// en-US codes; the ids left empty belong to other locales and show their value as General.
constexpr std::array<std::string_view, 50> builtinCodes = {
    "General",
    "0",
    "0.00",
    "#,##0",
    "#,##0.00",
    "\"$\"#,##0_);\\(\"$\"#,##0\\)",
    "\"$\"#,##0_);[Red]\\(\"$\"#,##0\\)",
    "\"$\"#,##0.00_);\\(\"$\"#,##0.00\\)",
    "\"$\"#,##0.00_);[Red]\\(\"$\"#,##0.00\\)",
    "0%",
    "0.00%",
    "0.00E+00",
    "# ?/?",
    "# ?\?/??",
    "m/d/yyyy",
    "d-mmm-yy",
    "d-mmm",
    "mmm-yy",
    "h:mm AM/PM",
    "h:mm:ss AM/PM",
    "h:mm",
    "h:mm:ss",
    "m/d/yyyy h:mm",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",  // 23..36
    "#,##0 ;(#,##0)",
    "#,##0 ;[Red](#,##0)",
    "#,##0.00;(#,##0.00)",
    "#,##0.00;[Red](#,##0.00)",
    "_(* #,##0_);_(* \\(#,##0\\);_(* \"-\"_);_(@_)",
    "_(\"$\"* #,##0_);_(\"$\"* \\(#,##0\\);_(\"$\"* \"-\"_);_(@_)",
    "_(* #,##0.00_);_(* \\(#,##0.00\\);_(* \"-\"?\?_);_(@_)",
    "_(\"$\"* #,##0.00_);_(\"$\"* \\(#,##0.00\\);_(\"$\"* \"-\"?\?_);_(@_)",
    "mm:ss",
    "[h]:mm:ss",
    "mm:ss.0",
    "##0.0E+0",
    "@",
};

// The entries carry no ids, so one string too few or too many would shift all that follow. These
// two pin the entries on both sides of the empty run: 22 just before it and 49 at the end.
static_assert(builtinCodes[49] == "@" && builtinCodes[22] == "m/d/yyyy h:mm");

}  // namespace

// An id outside 0 to 49 gives the same empty view as an id left empty, so callers cannot tell the
// two apart. The view points at static text and stays valid.
std::string_view builtinFormatCode(int id) {
    if (id < 0 || id >= static_cast<int>(builtinCodes.size())) return {};
    return builtinCodes[static_cast<size_t>(id)];
}

}  // namespace tabulon::numfmt
