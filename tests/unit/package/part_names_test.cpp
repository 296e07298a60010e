/*
 * Checks how part names inside a package are resolved, made relative, compared and normalised, and
 * how a relationships document becomes a list with resolved targets. Names are kept without a
 * leading slash, and an empty source stands for the package itself, so its targets start at the
 * root. The parser is given the name of the source part because a relative target in the XML can
 * only be resolved from that part's folder.
 */
#include <gtest/gtest.h>

#include "package/part_names.hpp"
#include "package/relationships.hpp"

namespace tabulon::package {
namespace {

TEST(PartNames, ResolveTarget) {
    struct Case {
        const char* source;
        const char* target;
        const char* resolved;
    };
    // A target is read from the folder that holds its source. In the fourth row that folder is
    // xl/worksheets: the two ".." steps climb to the root, media is entered and left again, and
    // x.png remains.
    const Case cases[] = {
        {"xl/workbook.xml", "worksheets/sheet1.xml", "xl/worksheets/sheet1.xml"},
        {"xl/workbook.xml", "/xl/worksheets/sheet1.xml", "xl/worksheets/sheet1.xml"},
        {"xl/worksheets/sheet1.xml", "../drawings/drawing1.xml", "xl/drawings/drawing1.xml"},
        {"xl/worksheets/sheet1.xml", "./../../media/../x.png", "x.png"},
        {"xl/a/b.xml", "../../../../outside.xml", "outside.xml"},  // never above the root
        {"", "xl/workbook.xml", "xl/workbook.xml"},                // package relationships
        {"workbook.xml", "sheet1.xml", "sheet1.xml"},              // parts at the root
        {"xl/workbook.xml", "worksheets\\sheet2.xml", "xl/worksheets/sheet2.xml"},
        {"xl/workbook.xml", "worksheets//sheet3.xml", "xl/worksheets/sheet3.xml"},
        {"xl/workbook.xml", "theme/theme1.xml#part", "xl/theme/theme1.xml"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(resolveTarget(c.source, c.target), c.resolved) << c.source << " + " << c.target;
}

TEST(PartNames, RelativeTargetIsTheInverseOfResolve) {
    struct Case {
        const char* source;
        const char* target;
        const char* relative;
    };
    // Only whole folder names count as shared. From a/b/c.xml to a/b.xml the common folder is a,
    // since b is a folder on one side and b.xml a file on the other, so one step up gives
    // ../b.xml.
    const Case cases[] = {
        {"xl/workbook.xml", "xl/worksheets/sheet1.xml", "worksheets/sheet1.xml"},
        {"xl/worksheets/sheet1.xml", "xl/drawings/drawing1.xml", "../drawings/drawing1.xml"},
        {"xl/drawings/drawing1.xml", "xl/charts/chart1.xml", "../charts/chart1.xml"},
        {"", "xl/workbook.xml", "xl/workbook.xml"},
        {"xl/workbook.xml", "docProps/app.xml", "../docProps/app.xml"},
        {"a/b/c.xml", "a/b.xml", "../b.xml"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(relativeTarget(c.source, c.target), c.relative) << c.source << " -> " << c.target;
        EXPECT_EQ(resolveTarget(c.source, relativeTarget(c.source, c.target)), c.target);
    }
}

TEST(PartNames, RelationshipsPartAndNormalForm) {
    EXPECT_EQ(relationshipsPartName("xl/workbook.xml"), "xl/_rels/workbook.xml.rels");
    // With an empty source both folder and file name are empty, which leaves _rels/ followed by
    // the bare suffix .rels.
    EXPECT_EQ(relationshipsPartName(""), "_rels/.rels");
    EXPECT_EQ(relationshipsPartName("workbook.xml"), "_rels/workbook.xml.rels");
    EXPECT_EQ(normalizePartName("/xl\\worksheets\\sheet1.xml"), "xl/worksheets/sheet1.xml");
    EXPECT_TRUE(partNamesEqual("XL/Worksheets/Sheet1.XML", "xl/worksheets/sheet1.xml"));
    EXPECT_FALSE(partNamesEqual("xl/sheet1.xml", "xl/sheet10.xml"));
    EXPECT_EQ(partExtension("xl/media/Image1.PNG"), "png");
    // The only dot belongs to a folder name, so the file has no extension.
    EXPECT_EQ(partExtension("xl.d/file"), "");
}

TEST(Relationships, ParsesAndResolvesTargets) {
    const char* xml = R"(<?xml version="1.0"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
  <Relationship Id="rId1" Type="t/worksheet" Target="worksheets/sheet1.xml"/>
  <Relationship Id="rId2" Type="t/hyperlink" Target="https://example.com/a/../b" TargetMode="External"/>
  <Relationship Id="rId3" Type="t/styles" Target="/xl/styles.xml"/>
</Relationships>)";
    auto rels = parseRelationships(xml, "xl/workbook.xml");
    ASSERT_TRUE(rels.ok()) << rels.error();
    ASSERT_EQ(rels->size(), 3u);
    EXPECT_EQ((*rels)[0].id, "rId1");
    EXPECT_EQ((*rels)[0].type, "t/worksheet");
    EXPECT_EQ((*rels)[0].target, "xl/worksheets/sheet1.xml");
    EXPECT_TRUE((*rels)[1].external);
    // An external target is kept as written; folding the ".." would change the URL.
    EXPECT_EQ((*rels)[1].target, "https://example.com/a/../b");
    EXPECT_EQ((*rels)[2].target, "xl/styles.xml");

    EXPECT_FALSE(parseRelationships("<Relationships><unclosed></Relationships>", "").ok());
    // Well-formed XML is not enough: the root element has to be Relationships.
    EXPECT_FALSE(parseRelationships("<Types/>", "").ok());
}

}  // namespace
}  // namespace tabulon::package
