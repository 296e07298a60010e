/*
 * Tests the chart part of a workbook by generating it with chartPartXml, parsing the result again
 * and asking about it in XPath. Two kinds of check run through the tests: the exact order of an
 * element's children, which the schema fixes, and the values of attributes and texts. What the
 * chart kinds share is tested once per kind through EveryKind, and what sets columns, lines and
 * pies apart has a test of its own. The last tests cover an empty title, text that XML cannot hold
 * as it is, and settings that replace the defaults.
 */
#include "workbook/chart/chart_xml.hpp"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <string>
#include <vector>

#include "package/namespaces.hpp"

namespace tabulon {
namespace {

using Names = std::vector<std::string>;

// What the chart route hands over: the range for both references, the title as name and title.
ChartSpec routeSpec(ChartKind kind, const std::string& title = "Sales", const std::string& range = "Sheet1!$A$1:$B$5") {
    // Size, legend, border and colour settings stay unset here, so tests built on this spec also
    // check the defaults that end up in the XML.
    ChartSpec chartSpec;
    chartSpec.kind = kind;
    // The members are name, categories and values, in that order; the one range serves as both
    // categories and values.
    chartSpec.series = {title, range, range};
    chartSpec.title = {TitleRun{title, std::nullopt}};
    chartSpec.dataLabels.showValue = true;
    chartSpec.dataLabels.showSeriesName = true;
    chartSpec.dataLabels.showPercent = true;
    return chartSpec;
}

// Holds the generated XML as a parsed document and answers the tests' questions. The document
// cannot be copied, so the helpers take a Parsed by reference.
struct Parsed {
    pugi::xml_document doc;

    // load_string parses a copy of its own, so the string passed in may be a temporary. EXPECT is
    // used because googletest's ASSERT macros return from the function, which a constructor does
    // not allow; after a failed parse the later queries still run and may fail as well.
    explicit Parsed(const std::string& xml) {
        const pugi::xml_parse_result result = doc.load_string(xml.c_str());
        EXPECT_TRUE(result) << result.description() << " at " << result.offset;
    }
    // XPath's string() takes the first matching node and gives "" when none matches. A missing
    // node therefore looks like an empty one, and a test that expects "" has to check count() too.
    // Prefixes in the paths are compared as written, not resolved to namespaces.
    std::string text(const std::string& xpath) const {
        return pugi::xpath_query(("string(" + xpath + ")").c_str()).evaluate_string(doc);
    }
    // Lists the child names of the first match in document order. If nothing matches, the failure
    // is recorded with the path and the list stays empty.
    Names children(const std::string& xpath) const {
        Names names;
        const pugi::xml_node node = doc.select_node(xpath.c_str()).node();
        EXPECT_TRUE(node) << xpath;
        for (const pugi::xml_node child : node.children()) names.push_back(child.name());
        return names;
    }
    size_t count(const std::string& xpath) const { return doc.select_nodes(xpath.c_str()).size(); }
};

// Shared by the labels of a series and those of a whole chart group, which have the same children
// in the same order.
const Names dataLabelChildren = {"c:showLegendKey", "c:showVal",        "c:showCatName",    "c:showSerName",
                                 "c:showPercent",   "c:showBubbleSize", "c:showLeaderLines"};

struct OrderCase {
    std::string xpath;
    Names children;
};

// Whole lists are compared, so a missing, an extra and a misplaced child each fail. The path in
// the message tells which entry of the table it was, and the remaining entries are still checked.
void expectOrder(const Parsed& chart, const std::vector<OrderCase>& cases) {
    for (const OrderCase& c : cases) EXPECT_EQ(chart.children(c.xpath), c.children) << c.xpath;
}

struct ValueCase {
    std::string xpath;
    std::string value;
};

// Values are compared as text, exactly as written in the XML: "0" and "false" would count as
// different.
void expectValues(const Parsed& chart, const std::vector<ValueCase>& cases) {
    for (const ValueCase& c : cases) EXPECT_EQ(chart.text(c.xpath), c.value) << c.xpath;
}

// Carries no state of its own; the parameter is the chart kind, taken from the instantiation below
// the two TEST_P bodies.
class EveryKind : public testing::TestWithParam<ChartKind> {};

// Covers what surrounds the plot and must not depend on the chart kind. The contents of c:plotArea
// differ by kind and are left to the ChartPart tests.
TEST_P(EveryKind, SharedFrameInSchemaOrderWithItsValues) {
    const Parsed chart(chartPartXml(routeSpec(GetParam())));
    const std::string title = "/c:chartSpace/c:chart/c:title";
    // Spreadsheet programs may reject a chart whose elements are all present but out of schema
    // order, so the order is checked level by level and not just the presence of the elements.
    expectOrder(chart, {
                           {"/c:chartSpace",
                            {"c:date1904", "c:lang", "c:roundedCorners", "c:chart", "c:spPr", "c:printSettings"}},
                           {"/c:chartSpace/c:chart",
                            {"c:title", "c:view3D", "c:floor", "c:sideWall", "c:backWall", "c:plotArea", "c:legend",
                             "c:plotVisOnly", "c:dispBlanksAs", "c:showDLblsOverMax"}},
                           {title, {"c:tx", "c:overlay"}},
                           {title + "/c:tx/c:rich", {"a:bodyPr", "a:lstStyle", "a:p"}},
                           {title + "/c:tx/c:rich/a:p", {"a:r", "a:endParaRPr"}},
                           {title + "/c:tx/c:rich/a:p/a:r", {"a:rPr", "a:t"}},
                           {"/c:chartSpace/c:chart/c:view3D", {"c:rotX", "c:rotY", "c:rAngAx", "c:perspective"}},
                           {"/c:chartSpace/c:chart/c:legend", {"c:legendPos", "c:overlay"}},
                           {"/c:chartSpace/c:spPr", {"a:solidFill", "a:ln"}},
                           {"/c:chartSpace/c:printSettings", {"c:headerFooter", "c:pageMargins", "c:pageSetup"}},
                           {"//c:ser/c:dLbls", dataLabelChildren},
                       });
    const std::string run = title + "/c:tx/c:rich/a:p/a:r";
    const std::string area = "/c:chartSpace/c:spPr";
    const std::string margins = "/c:chartSpace/c:printSettings/c:pageMargins";
    // The units differ by attribute. Font sizes are in hundredths of a point, so the default 14
    // points read 1400; line widths are in EMU at 12700 to the point, so 0.75 points read 9525;
    // lumMod and lumOff are in thousandths of a percent, so 15000 is 15 %.
    expectValues(chart, {
                            {"/c:chartSpace/c:date1904/@val", "0"},
                            {"/c:chartSpace/c:lang/@val", "en-US"},
                            {"/c:chartSpace/c:roundedCorners/@val", "0"},
                            {run + "/a:t", "Sales"},
                            {run + "/a:rPr/@sz", "1400"},
                            {run + "/a:rPr/@b", "0"},
                            {run + "/a:rPr/@i", "0"},
                            {run + "/a:rPr/a:solidFill/a:srgbClr/@val", "595959"},
                            {title + "/c:tx/c:rich/a:p/a:endParaRPr/@lang", "en-US"},
                            {title + "/c:tx/c:rich/a:p/a:endParaRPr/@altLang", "en-US"},
                            {title + "/c:overlay/@val", "0"},
                            {"/c:chartSpace/c:chart/c:view3D/c:rotX/@val", "0"},
                            {"/c:chartSpace/c:chart/c:view3D/c:rotY/@val", "0"},
                            {"/c:chartSpace/c:chart/c:view3D/c:rAngAx/@val", "0"},
                            {"/c:chartSpace/c:chart/c:view3D/c:perspective/@val", "0"},
                            {"/c:chartSpace/c:chart/c:floor/c:thickness/@val", "0"},
                            {"/c:chartSpace/c:chart/c:sideWall/c:thickness/@val", "0"},
                            {"/c:chartSpace/c:chart/c:backWall/c:thickness/@val", "0"},
                            {"/c:chartSpace/c:chart/c:legend/c:legendPos/@val", "b"},
                            {"/c:chartSpace/c:chart/c:legend/c:overlay/@val", "0"},
                            {"/c:chartSpace/c:chart/c:plotVisOnly/@val", "0"},
                            {"/c:chartSpace/c:chart/c:dispBlanksAs/@val", "gap"},
                            {"/c:chartSpace/c:chart/c:showDLblsOverMax/@val", "0"},
                            {area + "/a:solidFill/a:schemeClr/@val", "bg1"},
                            {area + "/a:ln/@w", "9525"},
                            {area + "/a:ln/@cap", "flat"},
                            {area + "/a:ln/@cmpd", "sng"},
                            {area + "/a:ln/@algn", "ctr"},
                            {area + "/a:ln/a:solidFill/a:schemeClr/@val", "tx1"},
                            {area + "/a:ln/a:solidFill/a:schemeClr/a:lumMod/@val", "15000"},
                            {area + "/a:ln/a:solidFill/a:schemeClr/a:lumOff/@val", "85000"},
                            {margins + "/@b", "0.75"},
                            {margins + "/@t", "0.7"},
                            {margins + "/@l", "0.7"},
                            {margins + "/@r", "0.7"},
                            {margins + "/@header", "0.3"},
                            {margins + "/@footer", "0.3"},
                        });
    // a:noFill has neither value nor text, so it can be checked only by counting it.
    EXPECT_EQ(chart.count("/c:chartSpace/c:chart/c:plotArea/c:spPr/a:noFill"), 1u);
    // The paths above match the prefixes c and a literally and would succeed with a wrong
    // namespace address, so the declarations are checked separately. The std::string makes this a
    // comparison of contents.
    EXPECT_EQ(chart.doc.document_element().attribute("xmlns:c").value(), std::string(package::chartNamespace));
    EXPECT_EQ(chart.doc.document_element().attribute("xmlns:a").value(), std::string(package::drawingMainNamespace));
    EXPECT_EQ(chart.doc.document_element().attribute("xmlns:r").value(), std::string(package::relationshipsNamespace));
}

// Uses a title and range other than the usual ones, so that a value fixed in the writer would not
// pass. The title also lands in the formula of the series name, unchanged and without added
// quotes.
TEST_P(EveryKind, OneSeriesWithUnchangedReferencesAndRouteLabels) {
    const Parsed chart(chartPartXml(routeSpec(GetParam(), "Revenue", "Data!$C$2:$D$9")));
    EXPECT_EQ(chart.count("//c:ser"), 1u);
    expectValues(chart, {
                            {"//c:ser/c:idx/@val", "0"},
                            {"//c:ser/c:order/@val", "0"},
                            {"//c:ser/c:tx/c:strRef/c:f", "Revenue"},
                            {"//c:ser/c:cat/c:strRef/c:f", "Data!$C$2:$D$9"},
                            {"//c:ser/c:val/c:numRef/c:f", "Data!$C$2:$D$9"},
                        });
    // The part holds references without cached values, and the labels set neither a position nor a
    // number format.
    EXPECT_EQ(chart.count("//c:strCache | //c:numCache | //c:dLblPos | //c:dLbls/c:numFmt"), 0u);
    // *[1] is the chart group, whatever its name, because it comes first in the plot area. A pie
    // has no labels at that level, hence the skip; that the series has its labels is already
    // ensured by the frame test, which lists their children.
    for (const std::string labels : {"//c:ser/c:dLbls", "//c:plotArea/*[1]/c:dLbls"}) {
        if (chart.count(labels) == 0) continue;
        expectValues(chart, {
                                {labels + "/c:showLegendKey/@val", "0"},
                                {labels + "/c:showVal/@val", "1"},
                                {labels + "/c:showCatName/@val", "0"},
                                {labels + "/c:showSerName/@val", "1"},
                                {labels + "/c:showPercent/@val", "1"},
                                {labels + "/c:showBubbleSize/@val", "0"},
                                {labels + "/c:showLeaderLines/@val", "0"},
                            });
    }
}

// Both TEST_P bodies run once for each kind listed here, so a new ChartKind is covered by them
// only after it is added.
INSTANTIATE_TEST_SUITE_P(Kinds, EveryKind,
                         testing::Values(ChartKind::clusteredColumn, ChartKind::line, ChartKind::pie));

// The first twelve names are the same for both axes; they part after c:crosses, where the category
// axis has four elements and the value axis one.
const Names categoryAxisChildren = {"c:axId",   "c:scaling",       "c:delete",        "c:axPos",
                                    "c:numFmt", "c:majorTickMark", "c:minorTickMark", "c:tickLblPos",
                                    "c:spPr",   "c:txPr",          "c:crossAx",       "c:crosses",
                                    "c:auto",   "c:lblAlgn",       "c:lblOffset",     "c:noMultiLvlLbl"};
const Names valueAxisChildren = {"c:axId",          "c:scaling",       "c:delete",      "c:axPos", "c:numFmt",
                                 "c:majorTickMark", "c:minorTickMark", "c:tickLblPos",  "c:spPr",  "c:txPr",
                                 "c:crossAx",       "c:crosses",       "c:crossBetween"};

// Checks the two axes that column and line charts share; the pie test must not call this, since a
// pie has none.
void expectAxes(const Parsed& chart) {
    const std::string plot = "/c:chartSpace/c:chart/c:plotArea";
    expectOrder(chart, {{plot + "/c:catAx", categoryAxisChildren}, {plot + "/c:valAx", valueAxisChildren}});
    // The axes refer to each other: c:crossAx of one must hold the c:axId of the other, so the two
    // numbers appear swapped in the second row. Changing an id means changing it here and in the
    // c:axId checks of the column and line tests.
    for (const auto& [axis, id, crossing, position] :
         {std::tuple{"c:catAx", "100000000", "100000001", "b"}, std::tuple{"c:valAx", "100000001", "100000000", "l"}}) {
        // From here on the paths are built from the axis name, so one table of line, font and text
        // body values serves both axes. The line matches the chart's border: 9525 EMU, in tx1 with
        // the same lightening.
        const std::string a = plot + "/" + axis;
        const std::string line = a + "/c:spPr/a:ln";
        const std::string font = a + "/c:txPr/a:p/a:pPr/a:defRPr";
        const std::string body = a + "/c:txPr/a:bodyPr";
        expectValues(chart, {
                                {a + "/c:axId/@val", id},
                                {a + "/c:crossAx/@val", crossing},
                                {a + "/c:axPos/@val", position},
                                {a + "/c:scaling/c:orientation/@val", "minMax"},
                                {a + "/c:delete/@val", "0"},
                                {a + "/c:numFmt/@formatCode", "General"},
                                {a + "/c:numFmt/@sourceLinked", "0"},
                                {a + "/c:majorTickMark/@val", "none"},
                                {a + "/c:minorTickMark/@val", "none"},
                                {a + "/c:tickLblPos/@val", "nextTo"},
                                {a + "/c:crosses/@val", "autoZero"},
                                {line + "/@w", "9525"},
                                {line + "/@cap", "flat"},
                                {line + "/@cmpd", "sng"},
                                {line + "/@algn", "ctr"},
                                {line + "/a:solidFill/a:schemeClr/@val", "tx1"},
                                {line + "/a:solidFill/a:schemeClr/a:lumMod/@val", "15000"},
                                {line + "/a:solidFill/a:schemeClr/a:lumOff/@val", "85000"},
                                {font + "/@sz", "900"},
                                {font + "/@b", "0"},
                                {font + "/@i", "0"},
                                {font + "/@u", "none"},
                                {font + "/@strike", "noStrike"},
                                {font + "/@kern", "1200"},
                                {font + "/a:solidFill/a:schemeClr/a:lumMod/@val", "15000"},
                                {font + "/a:solidFill/a:schemeClr/a:lumOff/@val", "85000"},
                                {font + "/a:latin/@typeface", "+mn-lt"},
                                {font + "/a:ea/@typeface", "+mn-ea"},
                                {font + "/a:cs/@typeface", "+mn-cs"},
                                {body + "/@rot", "-60000000"},
                                {body + "/@vert", "horz"},
                                {body + "/@wrap", "square"},
                                {body + "/@anchor", "ctr"},
                                {body + "/@anchorCtr", "1"},
                                {body + "/@vertOverflow", "ellipsis"},
                                {body + "/@spcFirstLastPara", "1"},
                                {a + "/c:txPr/a:p/a:endParaRPr/@lang", "en-US"},
                            });
        // Gridlines and axis titles are optional elements, so their absence is a choice of layout
        // and has to be checked by count; a value check would see just "".
        EXPECT_EQ(chart.count(a + "/c:majorGridlines | " + a + "/c:title"), 0u) << axis;
    }
    // These belong to one axis type each and cannot go into the common table.
    expectValues(chart, {
                            {plot + "/c:catAx/c:auto/@val", "1"},
                            {plot + "/c:catAx/c:lblAlgn/@val", "ctr"},
                            {plot + "/c:catAx/c:lblOffset/@val", "100"},
                            {plot + "/c:catAx/c:noMultiLvlLbl/@val", "0"},
                            {plot + "/c:valAx/c:crossBetween/@val", "between"},
                        });
}

// A column chart writes its data labels twice, in the series and again in the group, and both must
// keep their place in the order.
TEST(ChartPart, ClusteredColumn) {
    const Parsed chart(chartPartXml(routeSpec(ChartKind::clusteredColumn)));
    const std::string group = "/c:chartSpace/c:chart/c:plotArea/c:barChart";
    expectOrder(chart,
                {
                    {"/c:chartSpace/c:chart/c:plotArea", {"c:barChart", "c:catAx", "c:valAx", "c:spPr"}},
                    {group, {"c:barDir", "c:grouping", "c:varyColors", "c:ser", "c:dLbls", "c:axId", "c:axId"}},
                    {group + "/c:ser", {"c:idx", "c:order", "c:tx", "c:invertIfNegative", "c:dLbls", "c:cat", "c:val"}},
                    {group + "/c:dLbls", dataLabelChildren},
                });
    // varyColors is 1 because the spec leaves it unset and the default is true. The first c:axId
    // names the category axis and the second the value axis; XPath positions count from 1.
    expectValues(chart, {
                            {group + "/c:barDir/@val", "col"},
                            {group + "/c:grouping/@val", "clustered"},
                            {group + "/c:varyColors/@val", "1"},
                            {group + "/c:ser/c:invertIfNegative/@val", "0"},
                            {group + "/c:axId[1]/@val", "100000000"},
                            {group + "/c:axId[2]/@val", "100000001"},
                        });
    expectAxes(chart);
}

// In a line series the line format and marker come before the labels, and c:smooth comes after the
// values, unlike in a column series, which has c:invertIfNegative in place of the first two.
TEST(ChartPart, LineWithMarkers) {
    const Parsed chart(chartPartXml(routeSpec(ChartKind::line)));
    const std::string group = "/c:chartSpace/c:chart/c:plotArea/c:lineChart";
    const std::string series = group + "/c:ser";
    expectOrder(
        chart,
        {
            {"/c:chartSpace/c:chart/c:plotArea", {"c:lineChart", "c:catAx", "c:valAx", "c:spPr"}},
            {group, {"c:grouping", "c:varyColors", "c:ser", "c:dLbls", "c:axId", "c:axId"}},
            {series, {"c:idx", "c:order", "c:tx", "c:spPr", "c:marker", "c:dLbls", "c:cat", "c:val", "c:smooth"}},
            {series + "/c:marker", {"c:size", "c:spPr"}},
            {series + "/c:marker/c:spPr", {"a:solidFill", "a:ln"}},
        });
    // varyColors is 0 here although the spec leaves it unset and the default is true, so this kind
    // does not take the default. The series line of 25400 EMU is 2 points wide.
    expectValues(chart, {
                            {group + "/c:grouping/@val", "standard"},
                            {group + "/c:varyColors/@val", "0"},
                            {series + "/c:spPr/a:ln/@w", "25400"},
                            {series + "/c:spPr/a:ln/@cap", "rnd"},
                            {series + "/c:spPr/a:ln/a:solidFill/a:schemeClr/@val", "accent1"},
                            {series + "/c:marker/c:size/@val", "5"},
                            {series + "/c:marker/c:spPr/a:solidFill/a:schemeClr/@val", "accent1"},
                            {series + "/c:marker/c:spPr/a:ln/@w", "9252"},
                            {series + "/c:marker/c:spPr/a:ln/a:solidFill/a:schemeClr/@val", "accent1"},
                            {series + "/c:smooth/@val", "0"},
                            {group + "/c:axId[1]/@val", "100000000"},
                            {group + "/c:axId[2]/@val", "100000001"},
                        });
    expectAxes(chart);
}

// A pie has a single group without axis ids or group-level labels, so the plot area holds just the
// group and its own format. Index 0 in c:dPt is the first slice, the one point that gets a format
// of its own.
TEST(ChartPart, PieWithoutAxesAndStyledFirstPoint) {
    const Parsed chart(chartPartXml(routeSpec(ChartKind::pie)));
    const std::string group = "/c:chartSpace/c:chart/c:plotArea/c:pieChart";
    const std::string point = group + "/c:ser/c:dPt";
    expectOrder(chart, {
                           {"/c:chartSpace/c:chart/c:plotArea", {"c:pieChart", "c:spPr"}},
                           {group, {"c:varyColors", "c:ser"}},
                           {group + "/c:ser", {"c:idx", "c:order", "c:tx", "c:dPt", "c:dLbls", "c:cat", "c:val"}},
                           {point, {"c:idx", "c:bubble3D", "c:spPr"}},
                           {point + "/c:spPr", {"a:solidFill", "a:ln", "a:sp3d"}},
                       });
    // Unlike the line chart, the pie takes the default of varyColors, which gives slices different
    // colours. The first slice is filled with accent1 and outlined in lt1, 2 points wide.
    expectValues(chart, {
                            {group + "/c:varyColors/@val", "1"},
                            {point + "/c:idx/@val", "0"},
                            {point + "/c:bubble3D/@val", "0"},
                            {point + "/c:spPr/a:solidFill/a:schemeClr/@val", "accent1"},
                            {point + "/c:spPr/a:ln/@w", "25400"},
                            {point + "/c:spPr/a:ln/@cap", "rnd"},
                            {point + "/c:spPr/a:ln/a:solidFill/a:schemeClr/@val", "lt1"},
                            {point + "/c:spPr/a:sp3d/@contourW", "25400"},
                            {point + "/c:spPr/a:sp3d/a:contourClr/a:schemeClr/@val", "lt1"},
                        });
    // The union counts axes and references to them together, so a leftover c:axId without an axis
    // would fail too.
    EXPECT_EQ(chart.count("//c:catAx | //c:valAx | //c:axId"), 0u);
}

// An empty title is not the same as no title: the run, its text element and the name formula must
// all still be written. The counts come first because text() returns "" for a missing node as
// well.
TEST(ChartPart, EmptyTitleKeepsOneEmptyRunAndAnEmptyNameFormula) {
    const Parsed chart(chartPartXml(routeSpec(ChartKind::clusteredColumn, "")));
    EXPECT_EQ(chart.count("/c:chartSpace/c:chart/c:title/c:tx/c:rich/a:p/a:r"), 1u);
    EXPECT_EQ(chart.count("/c:chartSpace/c:chart/c:title/c:tx/c:rich/a:p/a:r/a:t"), 1u);
    EXPECT_EQ(chart.text("/c:chartSpace/c:chart/c:title/c:tx/c:rich/a:p/a:r/a:t"), "");
    EXPECT_EQ(chart.count("//c:ser/c:tx/c:strRef/c:f"), 1u);
    EXPECT_EQ(chart.text("//c:ser/c:tx/c:strRef/c:f"), "");
}

// Works as a round trip: the input goes through the writer and a parser, and the result must equal
// the input except where XML cannot carry it. The escapes themselves are not looked at here.
TEST(ChartPart, TextsAreEscapedAndWhatXmlCannotCarryBecomesReplacementCharacters) {
    // The second member is what the parser returns after decoding, not the escaped text in the
    // file.
    struct Case {
        std::string input;
        std::string read;
    };
    // "nul\0bell\x07" is given its length of 9 so that it does not end at the zero byte. Its
    // expected text is split before "bell" because b and e are hex digits and would join \xBD.
    // Malformed input gives one U+FFFD per bad byte: the cut sequence E2 82 gives two.
    const std::vector<Case> cases = {
        {"a<b>&\"c\"'d'", "a<b>&\"c\"'d'"},
        {"]]> <![CDATA[x]]>", "]]> <![CDATA[x]]>"},
        {"tab\tline\nreturn\r.", "tab\tline\nreturn\r."},
        {"Umsatz \xC3\xA4\xE2\x82\xAC \xF0\x9F\x93\x88", "Umsatz \xC3\xA4\xE2\x82\xAC \xF0\x9F\x93\x88"},
        {std::string("nul\0bell\x07", 9) + "\x1F",
         "nul\xEF\xBF\xBD"
         "bell\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xEF\xBF\xBE \xEF\xBF\xBF", "\xEF\xBF\xBD \xEF\xBF\xBD"},  // U+FFFE, U+FFFF
        {"bad \xFF\xC3 end", "bad \xEF\xBF\xBD\xEF\xBF\xBD end"},    // stray bytes
        {"\xC0\xAF \xED\xA0\x80",
         "\xEF\xBF\xBD\xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong, surrogate
        {"cut \xE2\x82", "cut \xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        // A reader normalises a raw carriage return to a line feed; only a reference keeps it.
        const Parsed chart(chartPartXml(routeSpec(ChartKind::line, c.input, c.input)));
        // The input was passed as both title and range, so it has to survive in four places: the
        // title run, the series name, the categories and the values. Escaping left out at one of
        // them would show here.
        EXPECT_EQ(chart.text("//a:r/a:t"), c.read) << c.input;
        EXPECT_EQ(chart.text("//c:ser/c:tx/c:strRef/c:f"), c.read) << c.input;
        EXPECT_EQ(chart.text("//c:ser/c:cat/c:strRef/c:f"), c.read) << c.input;
        EXPECT_EQ(chart.text("//c:ser/c:val/c:numRef/c:f"), c.read) << c.input;
    }
}

// Sets what the other tests leave to the defaults, so that a default written in place of a given
// value fails. A pie is used, and with varyColors false its usual 1 must turn to 0.
TEST(ChartPart, SettingsGivenByTheCallerOverrideTheDefaults) {
    ChartSpec chartSpec = routeSpec(ChartKind::pie);
    // Mixes a run that has a font with one that has none: the first must read 2000 for 20 points,
    // the second the default 1400. The leading space of " plain" must survive too, since it
    // separates the two runs.
    chartSpec.title = {TitleRun{"Big", RunFont{20, "FF0000", true, true}}, TitleRun{" plain", std::nullopt}};
    chartSpec.legend = LegendSettings{"r", true};
    chartSpec.varyColors = false;
    chartSpec.borderWidthPoints = 2;
    chartSpec.showBlanksAs = "zero";
    // Clears the three label flags that routeSpec set. The legend key still shows in the labels,
    // because that flag comes from the legend settings above.
    chartSpec.dataLabels = {};
    const Parsed chart(chartPartXml(chartSpec));
    const std::string paragraph = "/c:chartSpace/c:chart/c:title/c:tx/c:rich/a:p";
    // However many runs there are, the end-of-paragraph properties are written once and last.
    expectOrder(chart, {{paragraph, {"a:r", "a:r", "a:endParaRPr"}}});
    // The border of 2 points becomes 2 * 12700 = 25400 EMU, and showVal falls to 0 with the
    // cleared labels.
    expectValues(chart, {
                            {paragraph + "/a:r[1]/a:rPr/@sz", "2000"},
                            {paragraph + "/a:r[1]/a:rPr/@b", "1"},
                            {paragraph + "/a:r[1]/a:rPr/@i", "1"},
                            {paragraph + "/a:r[1]/a:rPr/a:solidFill/a:srgbClr/@val", "FF0000"},
                            {paragraph + "/a:r[2]/a:t", " plain"},
                            {paragraph + "/a:r[2]/a:rPr/@sz", "1400"},
                            {"//c:legend/c:legendPos/@val", "r"},
                            {"//c:ser/c:dLbls/c:showLegendKey/@val", "1"},
                            {"//c:ser/c:dLbls/c:showVal/@val", "0"},
                            {"//c:pieChart/c:varyColors/@val", "0"},
                            {"/c:chartSpace/c:spPr/a:ln/@w", "25400"},
                            {"//c:dispBlanksAs/@val", "zero"},
                        });
}

}  // namespace
}  // namespace tabulon
