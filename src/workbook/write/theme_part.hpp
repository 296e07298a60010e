#pragma once
// The theme part of a new workbook.
#include <string_view>

namespace tabulon {

// The standard "Office" theme: colours, major and minor fonts, fill, line, effect and background
// styles that the style sheet of a new workbook refers to.
std::string_view defaultThemeXml();

}  // namespace tabulon
