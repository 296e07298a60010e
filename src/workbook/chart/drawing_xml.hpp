#pragma once
// The worksheet's drawing part, and the worksheet's reference to it.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "result.hpp"
#include "workbook/chart/chart_anchor.hpp"

namespace tabulon {

inline constexpr std::string_view drawingContentType = "application/vnd.openxmlformats-officedocument.drawing+xml";
inline constexpr std::string_view drawingRelationshipType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/drawing";

// Replaces the document's content with an empty drawing.
void buildEmptyDrawing(pugi::xml_document& drawing);

// Anchors of every kind in the drawing; alternate content holding an anchor counts once.
std::uint32_t countAnchors(const pugi::xml_document& drawing);

struct ChartFrame {
    AnchorBox box;
    std::string relationshipId;  // of the chart part, from the drawing's relationships
    bool locksWithSheet = false;
    bool printsWithSheet = true;
};

// Appends a two-cell anchor holding a frame for the chart, whatever prefixes the drawing uses.
// The frame's id k is one more than the anchors already there, its name "Chart k"; returns k.
Result<std::uint32_t> addChartAnchor(pugi::xml_document& drawing, const ChartFrame& frame);

// The relationship id of the worksheet's drawing element; empty when it has none.
std::string drawingRelationshipId(const pugi::xml_document& worksheet);

// Adds the drawing element to a worksheet that has none, at its place among the sheet's elements.
Status addDrawingReference(pugi::xml_document& worksheet, std::string_view relationshipId);

// stem + N + ".xml" with N = existing + 1, or the next number after it whose name is not taken.
std::string freePartName(std::string_view stem, std::size_t existing,
                         const std::function<bool(const std::string&)>& taken);

}  // namespace tabulon
