#pragma once
// The description of one chart: what a caller sets, and the defaults that complete it.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tabulon {

enum class ChartKind { clusteredColumn, line, pie };

// "col", "line" and "pie" by exact comparison; every other text is a clustered column chart.
ChartKind chartKindFromType(std::string_view chartType);

struct ChartSeries {
    std::string name;        // reference formula of the series name, written unchanged
    std::string categories;  // reference formula, written unchanged
    std::string values;      // reference formula, written unchanged
};

struct RunFont {
    double sizePoints = 14;
    std::string rgbColor = "595959";
    bool bold = false;
    bool italic = false;
};

struct TitleRun {
    std::string text;
    std::optional<RunFont> font;
};

// Which texts the data labels show; whether they show legend keys is LegendSettings'.
struct DataLabelFlags {
    bool showValue = false;
    bool showCategoryName = false;
    bool showSeriesName = false;
    bool showPercent = false;
    bool showBubbleSize = false;
    bool showLeaderLines = false;
};

struct ChartSize {
    int widthPixels = 480;
    int heightPixels = 260;
    double scaleX = 1;
    double scaleY = 1;
};

struct ChartOffset {
    int xPixels = 0;
    int yPixels = 0;
};

struct LegendSettings {
    std::string position = "b";
    bool showLegendKey = false;
};

// Members left empty are completed by withDefaults.
struct ChartSpec {
    ChartKind kind = ChartKind::clusteredColumn;
    ChartSeries series;
    std::vector<TitleRun> title;
    DataLabelFlags dataLabels;

    std::optional<ChartSize> size;
    std::optional<ChartOffset> offset;
    std::optional<LegendSettings> legend;
    std::optional<bool> varyColors;
    std::optional<double> borderWidthPoints;
    std::optional<std::string> showBlanksAs;
    std::optional<bool> printsWithSheet;
    std::optional<bool> locksWithSheet;
};

// A copy of chartSpec with every empty member (also each title run's font) set to its default.
ChartSpec withDefaults(ChartSpec chartSpec);

// The chart's extent in whole pixels after scaling.
int chartWidthPixels(const ChartSize& size);
int chartHeightPixels(const ChartSize& size);

}  // namespace tabulon
