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

// The whole part, XML declaration included. Members of the request left empty take their defaults.
std::string chartPartXml(const ChartSpec& requested);

}  // namespace tabulon
