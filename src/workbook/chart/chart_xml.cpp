/*
 * Writes a chart part as nested elements: chartPartXml fills in the defaults, then passes one
 * builder through helpers that append their own subtrees. The helpers close what they open, except
 * axisStart, which leaves its axis element open for axes to finish. The order of calls is the
 * order of elements in the output, and the chart schema fixes that order, so steps can't be
 * swapped freely. The chart kind decides the group element, the extras of the series and whether
 * there are axes.
 */
#include "workbook/chart/chart_xml.hpp"

#include <cmath>
#include <vector>

#include "package/namespaces.hpp"
#include "xml/xml_builder.hpp"

namespace tabulon {
namespace {

using xml::XmlBuilder;

// The chart group lists both ids, and each axis names the other in c:crossAx, so all of these
// places must agree on the same two values.
constexpr std::string_view categoryAxisId = "100000000";
constexpr std::string_view valueAxisId = "100000001";

// Converts points to EMU, 12700 to the point, as a whole number: 0.75 points gives 9525.
std::string emu(double points) { return std::to_string(std::lround(points * 12700)); }

void schemeFill(XmlBuilder& x, std::string_view scheme) {
    x.open("a:solidFill");
    x.value("a:schemeClr", scheme);
    x.close();
}

// The dark text colour lightened to a soft grey, used for borders, axis lines and labels.
void softTextFill(XmlBuilder& x) {
    x.open("a:solidFill");
    x.open("a:schemeClr", {{"val", "tx1"}});
    // Thousandths of a percent: 15 percent of the colour's luminance is kept, then 85 percent is
    // added.
    x.value("a:lumMod", "15000");
    x.value("a:lumOff", "85000");
    x.close();
    x.close();
}

void softOutline(XmlBuilder& x, std::string_view widthEmu) {
    x.open("a:ln", {{"w", widthEmu}, {"cap", "flat"}, {"cmpd", "sng"}, {"algn", "ctr"}});
    softTextFill(x);
    x.close();
}

void schemeOutline(XmlBuilder& x, std::string_view widthEmu, std::string_view scheme, bool roundCap) {
    if (roundCap) {
        x.open("a:ln", {{"w", widthEmu}, {"cap", "rnd"}});
    } else {
        x.open("a:ln", {{"w", widthEmu}});
    }
    schemeFill(x, scheme);
    x.close();
}

// Writes only the formula and no c:strCache, so the part holds no copy of the cell texts and a
// reader has to take them from the cells.
void stringReference(XmlBuilder& x, std::string_view formula) {
    x.open("c:strRef");
    x.text("c:f", formula);
    x.close();
}

void title(XmlBuilder& x, const std::vector<TitleRun>& runs) {
    x.open("c:title");
    x.open("c:tx");
    x.open("c:rich");
    x.empty("a:bodyPr", {{"rot", "0"},
                         {"spcFirstLastPara", "1"},
                         {"vertOverflow", "ellipsis"},
                         {"vert", "horz"},
                         {"wrap", "square"},
                         {"anchor", "ctr"},
                         {"anchorCtr", "1"}});
    x.empty("a:lstStyle");
    x.open("a:p");
    for (const TitleRun& run : runs) {
        // Valid without a check because withDefaults has given every run a font before the title
        // is written.
        const RunFont& font = *run.font;
        x.open("a:r");
        // Sizes are in hundredths of a point: 14 points is written as 1400, 10.5 as 1050.
        x.open("a:rPr", {{"sz", std::to_string(std::lround(font.sizePoints * 100))},
                         {"b", font.bold ? "1" : "0"},
                         {"i", font.italic ? "1" : "0"}});
        x.open("a:solidFill");
        x.value("a:srgbClr", font.rgbColor);
        x.close();
        x.close();
        x.text("a:t", run.text);
        x.close();
    }
    x.empty("a:endParaRPr", {{"lang", "en-US"}, {"altLang", "en-US"}});
    x.close();
    x.close();
    x.close();
    // The title gets room of its own instead of lying over the plot area.
    x.flag("c:overlay", false);
    x.close();
}

void view3D(XmlBuilder& x) {
    x.open("c:view3D");
    x.value("c:rotX", "0");
    x.value("c:rotY", "0");
    x.value("c:rAngAx", "0");
    x.value("c:perspective", "0");
    x.close();
}

void surface(XmlBuilder& x, std::string_view name) {
    x.open(name);
    x.value("c:thickness", "0");
    x.close();
}

// Used for the series and, except in a pie, again for the group around it with the same flags, so
// both levels agree. The flags stand in the schema's sequence, which a new one has to fit into.
void dataLabels(XmlBuilder& x, const DataLabelFlags& flags, bool showLegendKey) {
    x.open("c:dLbls");
    x.flag("c:showLegendKey", showLegendKey);
    x.flag("c:showVal", flags.showValue);
    x.flag("c:showCatName", flags.showCategoryName);
    x.flag("c:showSerName", flags.showSeriesName);
    x.flag("c:showPercent", flags.showPercent);
    x.flag("c:showBubbleSize", flags.showBubbleSize);
    x.flag("c:showLeaderLines", flags.showLeaderLines);
    x.close();
}

// The line is 25400 EMU wide, which is 2 points; the markers take the same accent colour for fill
// and outline, so line and markers change together with the theme.
void lineSeriesLook(XmlBuilder& x) {
    x.open("c:spPr");
    schemeOutline(x, "25400", "accent1", true);
    x.close();
    x.open("c:marker");
    x.value("c:size", "5");
    x.open("c:spPr");
    schemeFill(x, "accent1");
    schemeOutline(x, "9252", "accent1", false);
    x.close();
    x.close();
}

// Formats only the point with index 0. The other slices get no c:dPt, so their look is left to
// c:varyColors and the reading program.
void pieFirstPoint(XmlBuilder& x) {
    x.open("c:dPt");
    x.value("c:idx", "0");
    x.flag("c:bubble3D", false);
    x.open("c:spPr");
    schemeFill(x, "accent1");
    schemeOutline(x, "25400", "lt1", true);
    x.open("a:sp3d", {{"contourW", "25400"}});
    x.open("a:contourClr");
    x.value("a:schemeClr", "lt1");
    x.close();
    x.close();
    x.close();
    x.close();
}

// The series' children differ per kind only in which optional ones appear; their order is shared.
void series(XmlBuilder& x, const ChartSpec& chartSpec) {
    x.open("c:ser");
    x.value("c:idx", "0");
    x.value("c:order", "0");
    x.open("c:tx");
    stringReference(x, chartSpec.series.name);
    x.close();
    // Exactly one of these three applies. They stand between c:tx and c:dLbls because that is
    // where the schema puts the shape, marker, inversion and point elements of a series.
    if (chartSpec.kind == ChartKind::line) lineSeriesLook(x);
    if (chartSpec.kind == ChartKind::clusteredColumn) x.flag("c:invertIfNegative", false);
    if (chartSpec.kind == ChartKind::pie) pieFirstPoint(x);
    dataLabels(x, chartSpec.dataLabels, chartSpec.legend->showLegendKey);
    x.open("c:cat");
    stringReference(x, chartSpec.series.categories);
    x.close();
    x.open("c:val");
    x.open("c:numRef");
    x.text("c:f", chartSpec.series.values);
    x.close();
    x.close();
    // Comes after c:val in the schema; of these three kinds only the line series has it. False
    // keeps the segments between points straight.
    if (chartSpec.kind == ChartKind::line) x.flag("c:smooth", false);
    x.close();
}

void chartGroup(XmlBuilder& x, const ChartSpec& chartSpec) {
    // Each case opens its group element and leaves it open; the shared code after the switch adds
    // the series and closes it. A new kind must do the same, or the final close would end the plot
    // area instead.
    switch (chartSpec.kind) {
    case ChartKind::clusteredColumn:
        x.open("c:barChart");
        x.value("c:barDir", "col");
        x.value("c:grouping", "clustered");
        x.flag("c:varyColors", *chartSpec.varyColors);
        break;
    case ChartKind::line:
        x.open("c:lineChart");
        x.value("c:grouping", "standard");
        // The varyColors setting is not consulted for a line chart, so its one series keeps one
        // colour.
        x.flag("c:varyColors", false);
        break;
    case ChartKind::pie:
        x.open("c:pieChart");
        x.flag("c:varyColors", *chartSpec.varyColors);
        break;
    }
    series(x, chartSpec);
    // A pie has no axes and so must not refer to any; it also goes without group labels and keeps
    // only those of its series.
    if (chartSpec.kind != ChartKind::pie) {
        dataLabels(x, chartSpec.dataLabels, chartSpec.legend->showLegendKey);
        x.value("c:axId", categoryAxisId);
        x.value("c:axId", valueAxisId);
    }
    x.close();
}

// The labels are 9 points (900 hundredths). The +mn typefaces refer to the theme's minor fonts, so
// the labels follow the workbook's theme rather than a fixed font.
void axisText(XmlBuilder& x) {
    x.open("c:txPr");
    x.empty("a:bodyPr", {{"rot", "-60000000"},
                         {"spcFirstLastPara", "1"},
                         {"vertOverflow", "ellipsis"},
                         {"vert", "horz"},
                         {"wrap", "square"},
                         {"anchor", "ctr"},
                         {"anchorCtr", "1"}});
    x.empty("a:lstStyle");
    x.open("a:p");
    x.open("a:pPr");
    x.open("a:defRPr",
           {{"sz", "900"}, {"b", "0"}, {"i", "0"}, {"u", "none"}, {"strike", "noStrike"}, {"kern", "1200"}});
    softTextFill(x);
    x.empty("a:latin", {{"typeface", "+mn-lt"}});
    x.empty("a:ea", {{"typeface", "+mn-ea"}});
    x.empty("a:cs", {{"typeface", "+mn-cs"}});
    x.close();
    x.close();
    x.empty("a:endParaRPr", {{"lang", "en-US"}});
    x.close();
    x.close();
}

// Children up to the crossing axis are common to both axis kinds.
void axisStart(XmlBuilder& x, std::string_view element, std::string_view id, std::string_view position,
               std::string_view crossingId) {
    // Stays open on return: each axis kind has further children of its own to add after c:crosses,
    // and axes closes the element.
    x.open(element);
    x.value("c:axId", id);
    x.open("c:scaling");
    x.value("c:orientation", "minMax");
    x.close();
    x.flag("c:delete", false);
    x.value("c:axPos", position);
    x.empty("c:numFmt", {{"formatCode", "General"}, {"sourceLinked", "0"}});
    x.value("c:majorTickMark", "none");
    x.value("c:minorTickMark", "none");
    x.value("c:tickLblPos", "nextTo");
    x.open("c:spPr");
    softOutline(x, "9525");
    x.close();
    axisText(x);
    x.value("c:crossAx", crossingId);
    x.value("c:crosses", "autoZero");
}

// The ids are passed crosswise: each axis gets its own id first and the other's as the one it
// crosses.
void axes(XmlBuilder& x) {
    axisStart(x, "c:catAx", categoryAxisId, "b", valueAxisId);
    x.flag("c:auto", true);
    x.value("c:lblAlgn", "ctr");
    x.value("c:lblOffset", "100");
    x.flag("c:noMultiLvlLbl", false);
    x.close();
    axisStart(x, "c:valAx", valueAxisId, "l", categoryAxisId);
    x.value("c:crossBetween", "between");
    x.close();
}

void plotArea(XmlBuilder& x, const ChartSpec& chartSpec) {
    x.open("c:plotArea");
    chartGroup(x, chartSpec);
    // The axes have to follow the group that refers to them, and the shape properties come after
    // both.
    if (chartSpec.kind != ChartKind::pie) axes(x);
    x.open("c:spPr");
    x.empty("a:noFill");
    x.close();
    x.close();
}

void legend(XmlBuilder& x, const LegendSettings& settings) {
    x.open("c:legend");
    x.value("c:legendPos", settings.position);
    x.flag("c:overlay", false);
    x.close();
}

void chartAreaShape(XmlBuilder& x, double borderWidthPoints) {
    x.open("c:spPr");
    schemeFill(x, "bg1");
    softOutline(x, emu(borderWidthPoints));
    x.close();
}

void printSettings(XmlBuilder& x) {
    x.open("c:printSettings");
    x.empty("c:headerFooter");
    // Margins are in inches.
    x.empty("c:pageMargins",
            {{"b", "0.75"}, {"l", "0.7"}, {"r", "0.7"}, {"t", "0.7"}, {"header", "0.3"}, {"footer", "0.3"}});
    x.empty("c:pageSetup");
    x.close();
}

}  // namespace

std::string chartPartXml(const ChartSpec& requested) {
    const ChartSpec chartSpec = withDefaults(requested);
    XmlBuilder x;
    x.open("c:chartSpace", {{"xmlns:c", package::chartNamespace},
                            {"xmlns:a", package::drawingMainNamespace},
                            {"xmlns:r", package::relationshipsNamespace}});
    x.flag("c:date1904", false);
    x.value("c:lang", "en-US");
    x.flag("c:roundedCorners", false);
    x.open("c:chart");
    // An empty list writes no c:title at all, while a run with empty text still produces one.
    if (!chartSpec.title.empty()) title(x, chartSpec.title);
    view3D(x);
    surface(x, "c:floor");
    surface(x, "c:sideWall");
    surface(x, "c:backWall");
    plotArea(x, chartSpec);
    legend(x, *chartSpec.legend);
    // With false, cells in hidden rows and columns are plotted too.
    x.flag("c:plotVisOnly", false);
    x.value("c:dispBlanksAs", *chartSpec.showBlanksAs);
    x.flag("c:showDLblsOverMax", false);
    x.close();
    // c:chart is closed by now: the background, border and print settings belong to the chart
    // space around it.
    chartAreaShape(x, *chartSpec.borderWidthPoints);
    printSettings(x);
    x.close();
    return x.take();
}

}  // namespace tabulon
