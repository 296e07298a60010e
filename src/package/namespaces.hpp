#pragma once
// The XML namespaces of a package's parts, in their transitional form unless named strict.
#include <string_view>

namespace tabulon::package {

inline constexpr std::string_view contentTypesNamespace =
    "http://schemas.openxmlformats.org/package/2006/content-types";
inline constexpr std::string_view packageRelationshipsNamespace =
    "http://schemas.openxmlformats.org/package/2006/relationships";
// Relationship ids in parts; relationship types are this namespace and a last element.
inline constexpr std::string_view relationshipsNamespace =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr std::string_view strictRelationshipsNamespace =
    "http://purl.oclc.org/ooxml/officeDocument/relationships";
inline constexpr std::string_view spreadsheetMainNamespace =
    "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline constexpr std::string_view drawingMainNamespace = "http://schemas.openxmlformats.org/drawingml/2006/main";
inline constexpr std::string_view chartNamespace = "http://schemas.openxmlformats.org/drawingml/2006/chart";
inline constexpr std::string_view spreadsheetDrawingNamespace =
    "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing";

}  // namespace tabulon::package
