/*
 * Completes a chart description that has gaps and works out its scaled pixel extent. chartPartXml
 * depends on withDefaults, since it dereferences the optional members without checking them.
 */
#include "workbook/chart/chart_spec.hpp"

#include <cmath>

namespace tabulon {

ChartKind chartKindFromType(std::string_view chartType) {
    if (chartType == "line") return ChartKind::line;
    if (chartType == "pie") return ChartKind::pie;
    return ChartKind::clusteredColumn;
}

ChartSpec withDefaults(ChartSpec chartSpec) {
    if (!chartSpec.size) chartSpec.size = ChartSize{};
    if (!chartSpec.offset) chartSpec.offset = ChartOffset{};
    if (!chartSpec.legend) chartSpec.legend = LegendSettings{};
    if (!chartSpec.varyColors) chartSpec.varyColors = true;
    if (!chartSpec.borderWidthPoints) chartSpec.borderWidthPoints = 0.75;
    if (!chartSpec.showBlanksAs) chartSpec.showBlanksAs = "gap";
    if (!chartSpec.printsWithSheet) chartSpec.printsWithSheet = true;
    if (!chartSpec.locksWithSheet) chartSpec.locksWithSheet = false;
    // A run that already has a font keeps it whole; only a missing one is replaced, with 14 points
    // in 595959.
    for (TitleRun& run : chartSpec.title) {
        if (!run.font) run.font = RunFont{};
    }
    return chartSpec;
}

// Rounds to the nearest pixel, halves away from zero: 480 at scale 0.75 gives 360, 5 at 0.5 gives
// 3.
int chartWidthPixels(const ChartSize& size) { return static_cast<int>(std::lround(size.widthPixels * size.scaleX)); }

int chartHeightPixels(const ChartSize& size) { return static_cast<int>(std::lround(size.heightPixels * size.scaleY)); }

}  // namespace tabulon
