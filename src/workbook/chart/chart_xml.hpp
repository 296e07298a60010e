#pragma once
// The chart part: one DrawingML chart with one series, written from a ChartSpec.
#include <string>
#include <string_view>

#include "workbook/chart/chart_spec.hpp"

namespace tabulon {

inline constexpr std::string_view chartContentType =
    "application/vnd.openxmlformats-officedocument.drawingml.chart+xml";
inline constexpr std::string_view chartRelationshipType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/chart";
inline constexpr std::string_view chartNamespace = "http://schemas.openxmlformats.org/drawingml/2006/chart";
inline constexpr std::string_view drawingMainNamespace = "http://schemas.openxmlformats.org/drawingml/2006/main";
inline constexpr std::string_view relationshipsNamespace =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// The whole part, XML declaration included. Members of spec left empty take their defaults.
std::string chartPartXml(const ChartSpec& spec);

}  // namespace tabulon
