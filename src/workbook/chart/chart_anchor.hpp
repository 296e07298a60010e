#pragma once
// Where a chart of a given pixel size ends on a sheet: its column widths and row heights decide.
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include <pugixml.hpp>

namespace tabulon {

inline constexpr std::int64_t emuPerPixel = 9525;

// One <col> entry: columns min to max (1-based), with its width in characters when it has one.
struct ColumnDefinition {
    std::uint32_t min = 0;
    std::uint32_t max = 0;
    std::optional<double> width;
};

// What of a worksheet decides cell sizes, gathered from its DOM or from a streaming scan.
struct SheetGeometry {
    std::vector<ColumnDefinition> columns;  // in document order: a later entry wins
    // sheetFormatPr defaultColWidth; baseColWidth is not consulted. 0 or less: absent.
    double defaultColumnWidth = 0;
    // sheetFormatPr defaultRowHeight in points. 0 or less: absent.
    double defaultRowHeight = 0;
    std::map<std::uint32_t, double> rowHeights;  // row number (1-based) to height in points

    // Keeps the first height seen for a row, as the first entry with a height decides.
    void noteRowHeight(std::uint32_t row, double points) { rowHeights.try_emplace(row, points); }
};

// Gathers the geometry from a worksheet part's document (any namespace prefix).
SheetGeometry sheetGeometryFromXml(const pugi::xml_document& worksheet);

std::int64_t columnWidthPixels(const SheetGeometry& sheet, std::uint32_t column);
std::int64_t rowHeightPixels(const SheetGeometry& sheet, std::uint32_t row);

// A corner of a two-cell anchor: 0-based column and row, offsets into that cell in EMU.
struct AnchorCorner {
    std::uint32_t column = 0;
    std::uint32_t row = 0;
    std::int64_t columnOffset = 0;
    std::int64_t rowOffset = 0;

    bool operator==(const AnchorCorner&) const = default;
};

struct AnchorBox {
    AnchorCorner from;
    AnchorCorner to;
};

// The object's place and extent in pixels; column and row are 1-based, as parsed from a cell reference.
struct ObjectPlacement {
    std::uint32_t column = 1;
    std::uint32_t row = 1;
    std::int64_t offsetX = 0;
    std::int64_t offsetY = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
};

// The anchor of an object placed at a cell. Rows and columns too small to hold the start offset
// (those of size 0 among them) are passed over before the object starts.
AnchorBox placeObject(const SheetGeometry& sheet, const ObjectPlacement& placement);

}  // namespace tabulon
