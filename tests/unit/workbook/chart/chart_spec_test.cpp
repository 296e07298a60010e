/*
 * Tests the step between a chart request and its XML: chartKindFromType maps a type name to a
 * kind, withDefaults completes a partly filled ChartSpec, and the two extent functions apply the
 * scale to the pixel size.
 */
#include "workbook/chart/chart_spec.hpp"

#include <gtest/gtest.h>

namespace tabulon {
namespace {

// The match is exact in case and spaces, and an unknown name gives a clustered column rather than
// an error. Even "bar" and "column" get there by the fallback.
TEST(ChartSpec, KindFromChartTypeIsExactAndFallsBackToClusteredColumn) {
    const std::pair<std::string_view, ChartKind> cases[] = {
        {"col", ChartKind::clusteredColumn},
        {"line", ChartKind::line},
        {"pie", ChartKind::pie},
        {"Col", ChartKind::clusteredColumn},
        {"LINE", ChartKind::clusteredColumn},
        {"Pie", ChartKind::clusteredColumn},
        {"bar", ChartKind::clusteredColumn},
        {"column", ChartKind::clusteredColumn},
        {" pie", ChartKind::clusteredColumn},
        {"line ", ChartKind::clusteredColumn},
        {"", ChartKind::clusteredColumn},
    };
    for (const auto& [type, kind] : cases) EXPECT_EQ(chartKindFromType(type), kind) << type;
}

// The spec mixes set and unset members, so that a default overwriting a given value would show.
// Members read through -> or * below must have been filled.
TEST(ChartSpec, DefaultsFillOnlyWhatIsUnset) {
    ChartSpec chartSpec;
    chartSpec.title = {TitleRun{"a", std::nullopt}, TitleRun{"b", RunFont{9, "000000", true, false}}};
    chartSpec.legend = LegendSettings{"t", true};
    chartSpec.printsWithSheet = false;

    const ChartSpec full = withDefaults(chartSpec);
    EXPECT_EQ(full.size->widthPixels, 480);
    EXPECT_EQ(full.size->heightPixels, 260);
    EXPECT_EQ(chartWidthPixels(*full.size), 480);
    EXPECT_EQ(chartHeightPixels(*full.size), 260);
    EXPECT_EQ(full.offset->xPixels, 0);
    EXPECT_EQ(full.offset->yPixels, 0);
    EXPECT_EQ(full.varyColors, true);
    EXPECT_EQ(full.borderWidthPoints, 0.75);
    EXPECT_EQ(full.showBlanksAs, "gap");
    EXPECT_EQ(full.locksWithSheet, false);
    // Fonts are filled run by run: the first run had none and gets the default, while the second
    // keeps its 9 point bold font.
    EXPECT_EQ(full.title[0].font->sizePoints, 14);
    EXPECT_EQ(full.title[0].font->rgbColor, "595959");
    EXPECT_FALSE(full.title[0].font->bold);
    EXPECT_FALSE(full.title[0].font->italic);

    EXPECT_EQ(full.legend->position, "t");
    EXPECT_TRUE(full.legend->showLegendKey);
    EXPECT_EQ(full.printsWithSheet, false);
    EXPECT_EQ(full.title[1].font->sizePoints, 9);
    EXPECT_TRUE(full.title[1].font->bold);

    // A fully empty spec shows the defaults of the members that were set above.
    const ChartSpec unset = withDefaults(ChartSpec{});
    EXPECT_EQ(unset.legend->position, "b");
    EXPECT_FALSE(unset.legend->showLegendKey);
    EXPECT_EQ(unset.printsWithSheet, true);
}

// Width and height scale separately: 480 * 1.5 = 720 and 260 * 0.5 = 130.
TEST(ChartSpec, ScaledExtent) {
    EXPECT_EQ(chartWidthPixels(ChartSize{480, 260, 1.5, 0.5}), 720);
    EXPECT_EQ(chartHeightPixels(ChartSize{480, 260, 1.5, 0.5}), 130);
}

}  // namespace
}  // namespace tabulon
