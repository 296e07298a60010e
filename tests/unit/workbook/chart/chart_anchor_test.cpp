/*
 * Tests how a chart's pixel size and position become a pair of cell corners in a drawing.
 * sheetGeometryFromXml gathers column widths and row heights from a worksheet, columnWidthPixels
 * and rowHeightPixels turn them into whole pixels, and placeObject walks across those cells to
 * find where the object starts and ends. Placements and geometry count columns and rows from 1,
 * the resulting corners from 0.
 */
#include "workbook/chart/chart_anchor.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace tabulon {
namespace {

// A default height of 15 points makes rows 18 px high. A SheetGeometry without any default height
// gives 20 px instead, so the two kinds of sheet place the same chart differently.
SheetGeometry newWorkbookSheet() {
    SheetGeometry sheet;
    sheet.defaultRowHeight = 15;
    return sheet;
}

// The expected values fit 7 * width + 5.5 from width 1 up and 12 * width + 0.5 below it, rounded
// up to a whole pixel. Width 9.140625 gives 69.48 and thus 70, which rounding to the nearest would
// make 69.
TEST(ChartAnchor, ColumnWidthRule) {
    struct Case {
        double width;
        std::int64_t pixels;
    };
    const Case cases[] = {
        {1, 13},                    // 12.5
        {8.43, 65},                 // 64.51
        {9.140625, 70}, {20, 146},  // 145.5
        {0.5, 7},                   // 6.5 by the narrow rule
        {0.25, 4},                  // 3.5
        {0.001, 1},     {0, 64},    // no width: the default
        {-3, 64},       {std::numeric_limits<double>::quiet_NaN(), 64},
    };
    // Each width is tried twice, as a column's own width and as the sheet default, since both must
    // follow the same rule. Zero, negative and NaN count as not given in either place and end at
    // 64 px.
    for (const Case& c : cases) {
        SheetGeometry sheet;
        sheet.columns = {{3, 3, c.width}};
        EXPECT_EQ(columnWidthPixels(sheet, 3), c.pixels) << c.width;
        sheet.columns.clear();
        sheet.defaultColumnWidth = c.width;
        EXPECT_EQ(columnWidthPixels(sheet, 3), c.pixels) << "default " << c.width;
    }
}

// Definitions may overlap, and the later one with a width wins. Column 5 takes 41 px from the
// second entry, past the third, which has no width. Column 6 falls to the sheet default of 76 px,
// not back to an earlier entry.
TEST(ChartAnchor, ColumnDefinitionsCoveringAColumnLastWidthWins) {
    SheetGeometry sheet;
    sheet.defaultColumnWidth = 10;  // 76 px
    sheet.columns = {{1, 10, 20.0}, {4, 6, 5.0}, {5, 5, std::nullopt}, {6, 6, 0.0}};
    const std::pair<std::uint32_t, std::int64_t> cases[] = {
        {1, 146},  {3, 146}, {4, 41}, {5, 41},  // a definition without width changes nothing
        {6, 76},                                // the last width is 0: the default
        {10, 146}, {11, 76},
    };
    for (const auto& [column, pixels] : cases) EXPECT_EQ(columnWidthPixels(sheet, column), pixels) << column;
}

// The expected values fit height / 0.85, rounded up: 15 points give 17.6 and so 18 px. Unlike a
// column width, a row height of 0 is kept as 0, which is how hidden rows take up no space.
TEST(ChartAnchor, RowHeightRule) {
    struct Case {
        double height;
        std::int64_t pixels;
    };
    const Case cases[] = {{15, 18}, {12.75, 15}, {17, 20}, {8.5, 10}, {409.5, 482}, {0.1, 1}, {0, 0}};
    for (const Case& c : cases) {
        SheetGeometry sheet = newWorkbookSheet();
        sheet.noteRowHeight(7, c.height);
        EXPECT_EQ(rowHeightPixels(sheet, 7), c.pixels) << c.height;
    }
    // With neither a row height nor a default the result is a fixed 20 px; a default of 30 points
    // goes through the rule and gives 35.3, so 36.
    SheetGeometry sheet;
    EXPECT_EQ(rowHeightPixels(sheet, 1), 20);
    sheet.defaultRowHeight = 30;
    EXPECT_EQ(rowHeightPixels(sheet, 1), 36);
    sheet.noteRowHeight(1, -5);  // nonsense height: as if none were given
    EXPECT_EQ(rowHeightPixels(sheet, 1), 36);
    sheet.noteRowHeight(2, 10);
    sheet.noteRowHeight(2, 50);  // the first entry with a height decides
    EXPECT_EQ(rowHeightPixels(sheet, 2), 12);
}

struct PlacementCase {
    std::string name;
    SheetGeometry sheet;
    ObjectPlacement placement;
    AnchorCorner from;
    AnchorCorner to;
};

// Corner offsets are in EMU, 9525 to the pixel. On a new sheet 480 px cover 7 columns of 64 with
// 32 left over, and 260 px cover 14 rows of 18 with 8 left over, so a chart from E1 ends at column
// 11, row 14.
TEST(ChartAnchor, PlacesTheChartFromItsCell) {
    SheetGeometry customWidths = newWorkbookSheet();
    customWidths.columns = {{5, 5, 20.0}, {6, 7, 0.5}};  // 146, 7, 7; then 64 each
    SheetGeometry defaultWidth = newWorkbookSheet();
    defaultWidth.defaultColumnWidth = 10;  // 76
    SheetGeometry hiddenRows = newWorkbookSheet();
    // Rows 1 and 2 are hidden, so the start moves down to row index 2; hidden row 5 lies inside
    // the chart and pushes its end one row further, to 17.
    for (std::uint32_t row : {1u, 2u, 5u}) hiddenRows.noteRowHeight(row, 0);
    SheetGeometry tallRows;
    tallRows.noteRowHeight(1, 409.5);  // 482 px: the chart ends inside its first row

    const ObjectPlacement e1{5, 1, 0, 0, 480, 260};
    // An offset beyond its cell is carried on: 70 px go past the 64 px column and leave 6 in the
    // next. An end that falls exactly on a cell border belongs to the next cell with offset 0, as
    // with the 64 by 18 px object.
    const PlacementCase cases[] = {
        {"new workbook sheet", newWorkbookSheet(), e1, {4, 0, 0, 0}, {11, 14, 32 * 9525, 8 * 9525}},
        {"no format at all", SheetGeometry{}, e1, {4, 0, 0, 0}, {11, 13, 32 * 9525, 0}},
        {"custom widths", customWidths, e1, {4, 0, 0, 0}, {12, 14, 0, 8 * 9525}},
        {"default column width", defaultWidth, e1, {4, 0, 0, 0}, {10, 14, 24 * 9525, 8 * 9525}},
        {"hidden rows", hiddenRows, e1, {4, 2, 0, 0}, {11, 17, 32 * 9525, 8 * 9525}},
        {"tall first row", tallRows, e1, {4, 0, 0, 0}, {11, 0, 32 * 9525, 260 * 9525}},
        {"at A1", newWorkbookSheet(), {1, 1, 0, 0, 480, 260}, {0, 0, 0, 0}, {7, 14, 32 * 9525, 8 * 9525}},
        {"offsets beyond the first cell",
         newWorkbookSheet(),
         {5, 1, 70, 20, 480, 260},
         {5, 1, 6 * 9525, 2 * 9525},
         {12, 15, 38 * 9525, 10 * 9525}},
        {"exactly one cell", newWorkbookSheet(), {5, 1, 0, 0, 64, 18}, {4, 0, 0, 0}, {5, 1, 0, 0}},
    };
    for (const PlacementCase& c : cases) {
        const AnchorBox box = placeObject(c.sheet, c.placement);
        EXPECT_EQ(box.from, c.from) << c.name;
        EXPECT_EQ(box.to, c.to) << c.name << ": to " << box.to.column << "/" << box.to.columnOffset << ", "
                                << box.to.row << "/" << box.to.rowOffset;
    }
}

TEST(ChartAnchor, GeometryFromAWorksheetWithAnyPrefix) {
    // The elements carry the prefix x, so a lookup by plain names such as "row" would find
    // nothing. The definitions are spread over two cols elements, and both must be read.
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(R"(<x:worksheet xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main">
        <x:sheetFormatPr baseColWidth="10" defaultColWidth="12.5" defaultRowHeight="16"/>
        <x:cols><x:col min="1" max="3" width="4.5" customWidth="1"/><x:col min="4" max="4" hidden="1"/></x:cols>
        <x:cols><x:col min="9" max="9" width="bad"/><x:col min="x" max="9" width="3"/></x:cols>
        <x:sheetData>
          <x:row r="2" ht="30" customHeight="1"><x:c r="A2"/></x:row>
          <x:row ht="0" hidden="1"/>
          <x:row r="7"/>
          <x:row r="7" ht="40"/>
          <x:row r="9" ht="20"/>
          <x:row r="9" ht="50"/>
        </x:sheetData>
    </x:worksheet>)"));
    const SheetGeometry sheet = sheetGeometryFromXml(doc);
    EXPECT_EQ(sheet.defaultColumnWidth, 12.5);
    EXPECT_EQ(sheet.defaultRowHeight, 16);
    // Of the four column definitions the one with min="x" is dropped, while an unreadable width
    // merely leaves that definition without one.
    ASSERT_EQ(sheet.columns.size(), 3u);
    EXPECT_EQ(sheet.columns[0].min, 1u);
    EXPECT_EQ(sheet.columns[0].max, 3u);
    EXPECT_EQ(sheet.columns[0].width, 4.5);
    EXPECT_EQ(sheet.columns[1].width, std::nullopt);
    EXPECT_EQ(sheet.columns[2].min, 9u);
    EXPECT_EQ(sheet.columns[2].width, std::nullopt);
    // The row without a number follows row 2 and so counts as 3. The first row 7 has no height and
    // leaves the place to the second, but for row 9 the first height, 20, stands.
    const std::map<std::uint32_t, double> rows = {{2, 30}, {3, 0}, {7, 40}, {9, 20}};
    EXPECT_EQ(sheet.rowHeights, rows);
}

// Zero defaults mean that the worksheet gave none; the pixel functions then fall back to 64 and 20
// px.
TEST(ChartAnchor, GeometryOfAMinimalWorksheet) {
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"/>)"));
    const SheetGeometry sheet = sheetGeometryFromXml(doc);
    EXPECT_EQ(sheet.defaultColumnWidth, 0);
    EXPECT_EQ(sheet.defaultRowHeight, 0);
    EXPECT_TRUE(sheet.columns.empty());
    EXPECT_TRUE(sheet.rowHeights.empty());
}

}  // namespace
}  // namespace tabulon
