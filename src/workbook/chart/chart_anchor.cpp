/*
 * Works out which cells an object of a given pixel size covers on a worksheet.
 * sheetGeometryFromXml collects the column widths and row heights; placeObject then walks over
 * columns and rows, asking columnWidthPixels and rowHeightPixels for one size after another. Cells
 * are counted from 1 and distances in pixels until the final step of placeObject, which turns them
 * into 0-based indexes and EMU.
 */
#include "workbook/chart/chart_anchor.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>
#include <type_traits>

#include "xml/xml_names.hpp"

namespace tabulon {
namespace {

constexpr double pixelsPerPoint = 1.1764705882352942;
constexpr std::int64_t defaultColumnPixels = 64;
constexpr std::int64_t defaultRowPixels = 20;
// Far beyond any real cell; keeps absurd sizes from overflowing.
constexpr double pixelCeiling = 1e12;

std::int64_t ceilPixels(double value) { return static_cast<std::int64_t>(std::ceil(std::min(value, pixelCeiling))); }

// Infinite and NaN sizes fail as well, which sends the callers on to their next default.
bool positive(double value) { return std::isfinite(value) && value > 0; }

// Both formulas give 12.5 at width 1, so the sizes have no jump there. Width 10 gives 75.5,
// rounded up to 76 pixels; width 0.5 gives 6.5, rounded up to 7.
std::int64_t widthToPixels(double width) {
    return width >= 1 ? ceilPixels(7 * width + 5.5) : ceilPixels(12 * width + 0.5);
}

// Without a match the node is empty, and pugixml treats it as having no children, so readRows can
// take the result unchecked.
pugi::xml_node child(const pugi::xml_node& parent, std::string_view name) {
    for (pugi::xml_node node : parent.children()) {
        if (xml::hasLocalName(node, name)) return node;
    }
    return {};
}

// The whole text must be a number: a missing attribute or a value such as 12px gives none.
// from_chars also accepts inf and nan, hence the finite check.
template <typename Number>
std::optional<Number> numberAttribute(const pugi::xml_node& node, const char* name) {
    const std::string_view text = node.attribute(name).value();
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    if constexpr (std::is_floating_point_v<Number>) {
        if (!std::isfinite(value)) return std::nullopt;
    }
    return value;
}

void readColumns(const pugi::xml_node& cols, SheetGeometry& sheet) {
    for (pugi::xml_node col : cols.children()) {
        if (!xml::hasLocalName(col, "col")) continue;
        const auto min = numberAttribute<std::uint32_t>(col, "min");
        const auto max = numberAttribute<std::uint32_t>(col, "max");
        if (!min || !max) continue;
        sheet.columns.push_back({*min, *max, numberAttribute<double>(col, "width")});
    }
}

void readRows(const pugi::xml_node& sheetData, SheetGeometry& sheet) {
    std::uint32_t previous = 0;
    for (pugi::xml_node row : sheetData.children()) {
        if (!xml::hasLocalName(row, "row")) continue;
        // A row without its number follows the one before it.
        const std::uint32_t number = numberAttribute<std::uint32_t>(row, "r").value_or(previous + 1);
        // Set even for a row without a height, since the next row may take its number from it.
        previous = number;
        if (const auto height = numberAttribute<double>(row, "ht")) sheet.noteRowHeight(number, *height);
    }
}

// Takes whole cells off the distance until the rest lies inside one, moves index to that cell and
// returns the rest. With columns of 64 pixels, 150 from column 3 ends 22 pixels into column 5. A
// distance equal to a cell's size lands at the start of the next cell, and cells of size 0 are
// stepped over.
std::int64_t walk(std::int64_t distance, std::uint32_t& index, auto&& sizeOf) {
    for (std::int64_t size = sizeOf(index); distance >= size; size = sizeOf(index)) {
        distance -= size;
        ++index;
    }
    return distance;
}

}  // namespace

SheetGeometry sheetGeometryFromXml(const pugi::xml_document& worksheet) {
    SheetGeometry sheet;
    const pugi::xml_node root = worksheet.document_element();
    if (const pugi::xml_node format = child(root, "sheetFormatPr")) {
        // 0 stands for no default given: it fails the positive test later, and the fixed pixel
        // size is used.
        sheet.defaultColumnWidth = numberAttribute<double>(format, "defaultColWidth").value_or(0);
        sheet.defaultRowHeight = numberAttribute<double>(format, "defaultRowHeight").value_or(0);
    }
    for (pugi::xml_node node : root.children()) {
        if (xml::hasLocalName(node, "cols")) readColumns(node, sheet);
    }
    readRows(child(root, "sheetData"), sheet);
    return sheet;
}

// Where several definitions cover the column, the last one with a width wins, so their document
// order matters.
std::int64_t columnWidthPixels(const SheetGeometry& sheet, std::uint32_t column) {
    std::optional<double> width;
    for (const ColumnDefinition& definition : sheet.columns) {
        if (definition.width && definition.min <= column && column <= definition.max) width = definition.width;
    }
    if (width && positive(*width)) return widthToPixels(*width);
    if (positive(sheet.defaultColumnWidth)) return widthToPixels(sheet.defaultColumnWidth);
    return defaultColumnPixels;
}

std::int64_t rowHeightPixels(const SheetGeometry& sheet, std::uint32_t row) {
    const auto entry = sheet.rowHeights.find(row);
    if (entry != sheet.rowHeights.end()) {
        // Tested before positive, which would refuse 0 and give a row of no height the default
        // one.
        if (entry->second == 0) return 0;
        // A height of 15 points gives about 17.6, rounded up to 18 pixels.
        if (positive(entry->second)) return ceilPixels(entry->second * pixelsPerPoint);
    }
    if (positive(sheet.defaultRowHeight)) return ceilPixels(sheet.defaultRowHeight * pixelsPerPoint);
    return defaultRowPixels;
}

AnchorBox placeObject(const SheetGeometry& sheet, const ObjectPlacement& placement) {
    const auto columnWidth = [&](std::uint32_t column) { return columnWidthPixels(sheet, column); };
    const auto rowHeight = [&](std::uint32_t row) { return rowHeightPixels(sheet, row); };

    std::uint32_t column = placement.column;
    std::uint32_t row = placement.row;
    // The offset may be larger than the starting cell, so the top left corner can move to a later
    // column or row.
    const std::int64_t startX = walk(placement.offsetX, column, columnWidth);
    const std::int64_t startY = walk(placement.offsetY, row, rowHeight);

    std::uint32_t endColumn = column;
    std::uint32_t endRow = row;
    // The walk begins at the left edge of the start column, so the part of that column before the
    // object is added to the width: 22 pixels in and 100 wide is 122, which ends 58 pixels into
    // the next column when columns are 64 wide.
    const std::int64_t endX = walk(startX + placement.width, endColumn, columnWidth);
    const std::int64_t endY = walk(startY + placement.height, endRow, rowHeight);

    // The placement must start at column and row 1 or later, as 0 would wrap around in this
    // unsigned subtraction.
    return {{column - 1, row - 1, startX * emuPerPixel, startY * emuPerPixel},
            {endColumn - 1, endRow - 1, endX * emuPerPixel, endY * emuPerPixel}};
}

}  // namespace tabulon
