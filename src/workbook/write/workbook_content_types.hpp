#pragma once
// The content types a save gives the package: the workbook part's, by the extension saved under,
// and the macro project's.
#include <string_view>

namespace tabulon {

// Every save makes sure the package can carry a macro project.
inline constexpr std::string_view vbaProjectExtension = "bin";
inline constexpr std::string_view vbaProjectContentType = "application/vnd.ms-office.vbaProject";

// The content type of the workbook part for an extension such as ".XLSM" (any case), or "" when
// the extension is not one a workbook may be saved under.
std::string_view workbookContentTypeFor(std::string_view extension);

}  // namespace tabulon
