/*
 * Maps a chart type's text to a kind, fills in the options a chart leaves unset, and turns its
 * scaled size into whole pixels.
 */
#include "workbook/chart_spec.hpp"

#include <cmath>

namespace tabulon {

ChartKind chartKindFromType(std::string_view chartType) {
    if (chartType == "line") return ChartKind::line;
    if (chartType == "pie") return ChartKind::pie;
    // Text that matches neither word exactly, even "Line", becomes a clustered column rather than
    // an error.
    return ChartKind::clusteredColumn;
}

ChartSpec withDefaults(ChartSpec spec) {
    if (!spec.size) spec.size = ChartSize{};
    if (!spec.offset) spec.offset = ChartOffset{};
    if (!spec.legend) spec.legend = LegendSettings{};
    if (!spec.varyColors) spec.varyColors = true;
    if (!spec.borderWidthPoints) spec.borderWidthPoints = 0.75;
    if (!spec.showBlanksAs) spec.showBlanksAs = "gap";
    if (!spec.printsWithSheet) spec.printsWithSheet = true;
    if (!spec.locksWithSheet) spec.locksWithSheet = false;
    for (TitleRun& run : spec.title) {
        if (!run.font) run.font = RunFont{};
    }
    return spec;
}

int chartWidthPixels(const ChartSize& size) {
    // lround takes halves away from zero: 481 * 0.5 = 240.5 gives 241.
    return static_cast<int>(std::lround(size.widthPixels * size.scaleX));
}

int chartHeightPixels(const ChartSize& size) {
    return static_cast<int>(std::lround(size.heightPixels * size.scaleY));
}

}  // namespace tabulon
