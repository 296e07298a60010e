/*
 * Checks that chart frames can be added to a drawing part, that a worksheet gets and reports its
 * reference to that drawing, and that unused part names are found. The input is a newly built
 * drawing, XML written in the tests, or workbooks from a corpus directory. Added anchors are
 * checked after the document has been serialized and parsed again, so the tests judge the text a
 * reader would get and not just the tree in memory. frameAtE1 supplies the chart's position and
 * expectChartAnchor expects exactly those numbers, so the two have to change together.
 */
#include "workbook/chart/drawing_xml.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "package/namespaces.hpp"
#include "package/package.hpp"

namespace tabulon {
namespace {

// Walks from the node towards the root and takes the nearest declaration, since an inner one hides
// an outer one. The node is a handle passed by value, so moving it up leaves the caller's handle
// alone. The loop ends when parent() yields an empty handle; a prefix declared nowhere gives an
// empty string.
std::string namespaceOfPrefix(pugi::xml_node node, const std::string& prefix) {
    const std::string declaration = prefix.empty() ? "xmlns" : "xmlns:" + prefix;
    for (; node; node = node.parent()) {
        // Tests whether the attribute exists, not whether it has text: xmlns="" ends the search
        // too, because it cancels an outer default namespace.
        if (pugi::xml_attribute a = node.attribute(declaration.c_str())) return a.value();
    }
    return "";
}

// "xdr:from" gives {"xdr", "from"}; a name without a colon, such as "from", gives an empty prefix,
// which namespaceOfPrefix reads as the default namespace.
std::pair<std::string, std::string> split(const std::string& qualified) {
    const std::size_t colon = qualified.find(':');
    if (colon == std::string::npos) return {"", qualified};
    return {qualified.substr(0, colon), qualified.substr(colon + 1)};
}

// Namespace and local name of an element, resolved as a namespace-aware reader would.
std::string expanded(const pugi::xml_node& node) {
    // With xdr bound to a namespace N, both <xdr:from> and a plain <from> under xmlns="N" become
    // "{N}from". An undeclared prefix becomes "{}from" and so matches no real namespace.
    const auto [prefix, local] = split(node.name());
    return "{" + namespaceOfPrefix(node, prefix) + "}" + local;
}

// Raw format adds no indentation or line breaks, which lets two serialized documents be compared
// piece by piece as text.
std::string serialized(const pugi::xml_document& doc) {
    std::ostringstream out;
    doc.save(out, "", pugi::format_raw);
    return out.str();
}

// Held as std::string so that the XML literals further down can be joined to them with +.
const std::string xdrNs = std::string(package::spreadsheetDrawingNamespace);
const std::string aNs = std::string(package::drawingMainNamespace);

// Checks the anchor's tree in expanded names, so it holds whatever prefixes the drawing uses.
void expectChartAnchor(const pugi::xml_node& anchor, std::uint32_t id, const std::string& relationshipId) {
    const auto x = [](const char* local) { return "{" + xdrNs + "}" + local; };
    const auto a = [](const char* local) { return "{" + aNs + "}" + local; };
    // An ASSERT leaves only this helper when it fails; the calling test carries on with its next
    // statement.
    ASSERT_EQ(expanded(anchor), x("twoCellAnchor"));
    EXPECT_FALSE(anchor.attribute("editAs"));

    std::vector<std::string> children;
    for (pugi::xml_node child : anchor.children()) children.push_back(expanded(child));
    // The whole list is compared, so a missing, extra or misplaced child fails. The steps below
    // rely on this order when they go from sibling to sibling.
    EXPECT_EQ(children, (std::vector<std::string>{x("from"), x("to"), x("graphicFrame"), x("clientData")}));

    const pugi::xml_node from = anchor.first_child();
    // Each entry joins name and value, for instance "{...}col=4", so one comparison covers the
    // order, the namespaces and the numbers. Columns count from zero, which makes 4 column E.
    std::vector<std::string> corner;
    for (pugi::xml_node child : from.children()) corner.push_back(expanded(child) + "=" + child.text().get());
    EXPECT_EQ(corner,
              (std::vector<std::string>{x("col") + "=4", x("colOff") + "=0", x("row") + "=0", x("rowOff") + "=0"}));
    std::vector<std::string> end;
    // Only the values are compared here. The frame lists 11, 14, 304800, 76200 as column, row,
    // column offset, row offset, while the XML puts each offset right after its cell index: 11,
    // 304800, 14, 76200.
    for (pugi::xml_node child : from.next_sibling().children()) end.push_back(child.text().get());
    EXPECT_EQ(end, (std::vector<std::string>{"11", "304800", "14", "76200"}));

    // pugixml answers navigation from a missing node with another empty handle, so if the tree has
    // the wrong shape the comparisons below fail instead of crashing.
    const pugi::xml_node frame = from.next_sibling().next_sibling();
    const pugi::xml_node properties = frame.first_child();
    EXPECT_EQ(expanded(properties), x("nvGraphicFramePr"));
    EXPECT_EQ(expanded(properties.first_child()), x("cNvPr"));
    EXPECT_EQ(properties.first_child().attribute("id").value(), std::to_string(id));
    // The visible name is built from the id, so the frame with id 2 must be called "Chart 2".
    EXPECT_EQ(properties.first_child().attribute("name").value(), "Chart " + std::to_string(id));
    EXPECT_EQ(expanded(properties.last_child()), x("cNvGraphicFramePr"));
    const pugi::xml_node transform = properties.next_sibling();
    EXPECT_EQ(expanded(transform), x("xfrm"));
    // The frame and its transform belong to the drawing namespace, but the offset and extent
    // inside belong to the main one. Comparing expanded names catches a child written with its
    // parent's prefix.
    EXPECT_EQ(expanded(transform.first_child()), a("off"));
    EXPECT_EQ(expanded(transform.last_child()), a("ext"));
    const pugi::xml_node graphic = transform.next_sibling();
    EXPECT_EQ(expanded(graphic), a("graphic"));
    const pugi::xml_node data = graphic.first_child();
    EXPECT_EQ(expanded(data), a("graphicData"));
    EXPECT_EQ(std::string(data.attribute("uri").value()), std::string(package::chartNamespace));
    const pugi::xml_node chart = data.first_child();
    EXPECT_EQ(expanded(chart), "{" + std::string(package::chartNamespace) + "}chart");
    ASSERT_TRUE(chart.first_attribute());
    // Set once the relationship attribute has been seen. Without it, a chart element carrying
    // nothing but namespace declarations would pass the loop unchecked.
    bool found = false;
    for (pugi::xml_attribute attribute : chart.attributes()) {
        const auto [prefix, local] = split(attribute.name());
        // Namespace declarations are ordinary attributes to pugixml. "xmlns:c" splits into prefix
        // "xmlns", while a bare "xmlns" has an empty prefix and ends up in the local part, hence
        // the two tests.
        if (prefix == "xmlns" || local == "xmlns") continue;
        EXPECT_EQ(local, "id");
        // Resolves the prefix instead of expecting "r", since the drawing may have bound "r" to
        // something else or use another prefix for relationships.
        EXPECT_EQ(namespaceOfPrefix(chart, prefix), std::string(package::relationshipsNamespace));
        EXPECT_EQ(attribute.value(), relationshipId);
        found = true;
    }
    EXPECT_TRUE(found);

    const pugi::xml_node clientData = anchor.last_child();
    // These are the frame's last two flags, false and true, written out as "0" and "1". The
    // std::string wrapper matters: EXPECT_EQ on two char pointers would compare addresses.
    EXPECT_EQ(std::string(clientData.attribute("fLocksWithSheet").value()), "0");
    EXPECT_EQ(std::string(clientData.attribute("fPrintsWithSheet").value()), "1");
}

// Each corner is column, row, column offset, row offset. The chart starts at column 4, row 0
// without offsets and ends inside column 11, row 14. The two flags are the ones checked on
// clientData.
ChartFrame frameAtE1(const std::string& relationshipId) {
    return {{{4, 0, 0, 0}, {11, 14, 304800, 76200}}, relationshipId, false, true};
}

TEST(Drawing, NewDrawingTakesNumberedChartFrames) {
    pugi::xml_document drawing;
    buildEmptyDrawing(drawing);
    EXPECT_EQ(countAnchors(drawing), 0u);
    EXPECT_EQ(expanded(drawing.document_element()), "{" + xdrNs + "}wsDr");
    // The new root already declares the main namespace as "a", independently of any anchor.
    EXPECT_EQ(std::string(drawing.document_element().attribute("xmlns:a").value()), aNs);

    auto first = addChartAnchor(drawing, frameAtE1("rId1"));
    ASSERT_TRUE(first.ok()) << first.error();
    // Ids start at 1 in an empty drawing and the next frame gets 2, in step with the anchor count
    // checked below.
    EXPECT_EQ(*first, 1u);
    auto second = addChartAnchor(drawing, frameAtE1("rId2"));
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(*second, 2u);
    EXPECT_EQ(countAnchors(drawing), 2u);

    // The written text parses back to the same structure, with the declaration in front.
    const std::string xml = serialized(drawing);
    // rfind with position 0 can only match at the very start, so this is a starts-with test.
    EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>", 0), 0u) << xml;
    pugi::xml_document reread;
    ASSERT_TRUE(reread.load_string(xml.c_str()));
    expectChartAnchor(reread.document_element().first_child(), 1, "rId1");
    expectChartAnchor(reread.document_element().last_child(), 2, "rId2");
}

// A picture anchored by another application; P: stands for the drawing prefix, A: and R: for the others.
std::string pictureAnchor(const std::string& kind, const std::string& drawing, const std::string& main,
                          const std::string& relationships) {
    // The kind only changes the name of the outer element. The placeholders are upper case, so
    // they cannot be confused with the lower-case prefixes put in their place.
    std::string text =
        "<P:" + kind +
        "><P:from><P:col>0</P:col><P:colOff>0</P:colOff><P:row>0</P:row><P:rowOff>0</P:rowOff>"
        "</P:from><P:ext cx=\"1\" cy=\"1\"/><P:pic><P:nvPicPr><P:cNvPr id=\"2\" name=\"Picture 1\"/><P:cNvPicPr/>"
        "</P:nvPicPr><P:blipFill><A:blip R:embed=\"rId1\"/></P:blipFill><P:spPr/></P:pic><P:clientData/></P:" +
        kind + ">";
    const std::pair<std::string, std::string> prefixes[] = {{"P:", drawing}, {"A:", main}, {"R:", relationships}};
    for (const auto& [placeholder, prefix] : prefixes) {
        // Searches from the start again after each replacement and stops when no placeholder is
        // left, so a prefix must not contain its own placeholder or the loop would not end. An
        // empty prefix simply deletes the two characters: "<P:from>" becomes "<from>".
        for (std::size_t at; (at = text.find(placeholder)) != std::string::npos;) text.replace(at, 2, prefix);
    }
    return text;
}

const std::string relNs = std::string(package::relationshipsNamespace);

// Drawings other applications wrote: other prefixes, a picture, other anchor kinds, alternate content.
TEST(Drawing, JoinsAnExistingDrawingWhateverItsPrefixes) {
    struct Case {
        std::string name;
        std::string xml;
        // Expected id of the added frame: the anchors already there plus one. One picture gives 2,
        // a picture and a shape give 3.
        std::uint32_t id;
    };
    // The second case declares "r" on the first anchor only, out of reach for a new sibling. The
    // third binds "a", "c" and "r" to other namespaces, so fixed prefixes would resolve wrongly.
    // In the fourth, the first block holds an anchor in both Choice and Fallback but counts as
    // one, and the second block holds none, so the id is 2.
    const Case cases[] = {
        {"usual prefixes, a picture",
         "<xdr:wsDr xmlns:xdr=\"" + xdrNs + "\" xmlns:a=\"" + aNs + "\" xmlns:r=\"" + relNs + "\">" +
             pictureAnchor("oneCellAnchor", "xdr:", "a:", "r:") + "</xdr:wsDr>",
         2},
        {"default namespace for the drawing, relationships declared below the root",
         "<wsDr xmlns=\"" + xdrNs + "\" xmlns:a=\"" + aNs + "\">" +
             pictureAnchor("twoCellAnchor", "", "a:", "r:")
                 .insert(std::string("<twoCellAnchor").size(), " xmlns:r=\"" + relNs + "\"") +
             "<absoluteAnchor><pos x=\"0\" y=\"0\"/><ext cx=\"1\" cy=\"1\"/><sp><nvSpPr><cNvPr id=\"3\" "
             "name=\"Shape\"/><cNvSpPr/></nvSpPr><spPr/></sp><clientData/></absoluteAnchor></wsDr>",
         3},
        {"the usual prefixes bound to other namespaces",
         "<a:wsDr xmlns:a=\"" + xdrNs + "\" xmlns:c=\"urn:other\" xmlns:r=\"urn:else\" xmlns:p=\"" + aNs +
             "\" xmlns:q=\"" + relNs + "\">" + pictureAnchor("twoCellAnchor", "a:", "p:", "q:") +
             "<a:oneCellAnchor/></a:wsDr>",
         3},
        {"anchors inside alternate content count once",
         "<xdr:wsDr xmlns:xdr=\"" + xdrNs +
             "\" xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\">"
             "<mc:AlternateContent><mc:Choice Requires=\"a14\"><xdr:twoCellAnchor/></mc:Choice>"
             "<mc:Fallback><xdr:twoCellAnchor/></mc:Fallback></mc:AlternateContent>"
             "<mc:AlternateContent><mc:Choice Requires=\"x\"><xdr:other/></mc:Choice></mc:AlternateContent></xdr:wsDr>",
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pugi::xml_document drawing;
        ASSERT_TRUE(drawing.load_string(c.xml.c_str()));
        // Taken after parsing and through the same serializer as the later text, so differences in
        // how the literal was written do not show up as changes.
        const std::string before = serialized(drawing);
        auto id = addChartAnchor(drawing, frameAtE1("rId7"));
        ASSERT_TRUE(id.ok()) << id.error();
        EXPECT_EQ(*id, c.id);

        pugi::xml_document reread;
        // The comparison below cuts both texts at the last '<', where the root's closing tag or,
        // in the new text, the last tag begins. Everything up to the old closing tag has to
        // reappear, the root's start tag included, so a namespace the new anchor needs cannot be
        // added to the root.
        const std::string after = serialized(drawing);
        ASSERT_TRUE(reread.load_string(after.c_str()));
        expectChartAnchor(reread.document_element().last_child(), c.id, "rId7");
        // What was there before is kept as it was.
        EXPECT_EQ(after.substr(0, before.rfind('<')), before.substr(0, before.rfind('<')));
    }
}

TEST(Drawing, RefusesAPartThatIsNoSpreadsheetDrawing) {
    // A wsDr without a namespace, a wsDr in a foreign namespace, and the right namespace on the
    // wrong element: name and namespace must both match. The refusal also has to leave the root
    // without children.
    for (const char* xml :
         {R"(<wsDr/>)", R"(<x:wsDr xmlns:x="urn:not-a-drawing"/>)",
          R"(<xdr:worksheet xmlns:xdr="http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing"/>)"}) {
        pugi::xml_document drawing;
        ASSERT_TRUE(drawing.load_string(xml));
        auto id = addChartAnchor(drawing, frameAtE1("rId1"));
        ASSERT_FALSE(id.ok()) << xml;
        EXPECT_EQ(id.error(), "drawing part is not a spreadsheet drawing");
        EXPECT_FALSE(drawing.document_element().first_child()) << xml;
    }
}

const std::string mainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

// Returns names as written, prefix included, so alternate content shows up as
// "mc:AlternateContent".
std::vector<std::string> childNames(const pugi::xml_document& doc) {
    std::vector<std::string> names;
    for (pugi::xml_node child : doc.document_element().children()) names.push_back(child.name());
    return names;
}

TEST(Drawing, WorksheetReferenceGoesToItsPlace) {
    struct Case {
        std::string name;
        std::string body;
        std::vector<std::string> children;
    };
    const std::string mc = R"( xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006")";
    // The worksheet schema fixes the order of child elements, so the reference cannot just be
    // appended. Alternate content is placed by what it holds: controls come after drawing, so the
    // new element goes before the wrapper.
    const Case cases[] = {
        {"at the end", "<sheetData/><pageMargins/>", {"sheetData", "pageMargins", "drawing"}},
        {"before the table parts",
         "<sheetData/><pageSetup/><tableParts/><extLst/>",
         {"sheetData", "pageSetup", "drawing", "tableParts", "extLst"}},
        {"before a legacy drawing",
         "<sheetData/><headerFooter/><legacyDrawing/>",
         {"sheetData", "headerFooter", "drawing", "legacyDrawing"}},
        {"before alternate content holding controls",
         "<sheetData/><colBreaks/><mc:AlternateContent" + mc +
             "><mc:Choice Requires=\"x14\"><controls/></mc:Choice>"
             "</mc:AlternateContent>",
         {"sheetData", "colBreaks", "drawing", "mc:AlternateContent"}},
    };
    for (const Case& c : cases) {
        pugi::xml_document sheet;
        // None of these sheets declares the relationships namespace, so the added reference must
        // bring its own declaration for the id to be read back.
        ASSERT_TRUE(sheet.load_string(("<worksheet xmlns=\"" + mainNs + "\">" + c.body + "</worksheet>").c_str()));
        ASSERT_TRUE(addDrawingReference(sheet, "rId3").ok()) << c.name;
        EXPECT_EQ(childNames(sheet), c.children) << c.name;
        EXPECT_EQ(drawingRelationshipId(sheet), "rId3") << c.name;
    }
}

TEST(Drawing, WorksheetReferenceUsesTheSheetsPrefixes) {
    pugi::xml_document sheet;
    ASSERT_TRUE(sheet.load_string(("<x:worksheet xmlns:x=\"" + mainNs + "\" xmlns:rel=\"" +
                                   std::string(package::relationshipsNamespace) + "\"><x:sheetData/></x:worksheet>")
                                      .c_str()));
    // An empty string means the sheet has no drawing reference, which the corpus test uses to
    // choose its path.
    EXPECT_EQ(drawingRelationshipId(sheet), "");
    ASSERT_TRUE(addDrawingReference(sheet, "rId9").ok());
    const pugi::xml_node drawing = sheet.document_element().last_child();
    EXPECT_EQ(std::string(drawing.name()), "x:drawing");
    EXPECT_EQ(std::string(drawing.attribute("rel:id").value()), "rId9");
    EXPECT_EQ(drawingRelationshipId(sheet), "rId9");

    // A worksheet can hold a single drawing element, so the second call must fail; further charts
    // belong in the drawing already referenced.
    const Status again = addDrawingReference(sheet, "rId10");
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error(), "worksheet already has a drawing");

    pugi::xml_document notSheet;
    ASSERT_TRUE(notSheet.load_string("<chartsheet/>"));
    EXPECT_EQ(addDrawingReference(notSheet, "rId1").error(), "part is not a worksheet");
}

TEST(Drawing, DrawingReferenceNeedsTheRelationshipsNamespace) {
    // The first two ids count, under the transitional and the strict relationships namespace, the
    // latter declared on the drawing element itself. An "r" bound elsewhere and an id without
    // prefix are not relationship ids, and both give an empty string.
    const std::pair<std::string, std::string> cases[] = {
        {R"(<worksheet xmlns:r=")" + std::string(package::relationshipsNamespace) +
             R"("><drawing r:id="rId4"/></worksheet>)",
         "rId4"},
        {R"(<worksheet><drawing xmlns:s="http://purl.oclc.org/ooxml/officeDocument/relationships" s:id="rId5"/></worksheet>)",
         "rId5"},
        {R"(<worksheet xmlns:r="urn:other"><drawing r:id="rId6"/></worksheet>)", ""},
        {R"(<worksheet><drawing id="rId6"/></worksheet>)", ""},
    };
    for (const auto& [xml, id] : cases) {
        pugi::xml_document sheet;
        ASSERT_TRUE(sheet.load_string(xml.c_str()));
        EXPECT_EQ(drawingRelationshipId(sheet), id) << xml;
    }
}

TEST(Drawing, FreePartNames) {
    const std::set<std::string> parts = {"xl/drawings/drawing2.xml", "xl/drawings/drawing3.xml"};
    const auto taken = [&](const std::string& name) { return parts.contains(name); };
    // The search begins one past the given number. From 0, drawing1 is free at once; from 1,
    // drawing2 and drawing3 are taken, so drawing4 is chosen although drawing1 is free.
    EXPECT_EQ(freePartName("xl/drawings/drawing", 0, taken), "xl/drawings/drawing1.xml");
    EXPECT_EQ(freePartName("xl/drawings/drawing", 1, taken), "xl/drawings/drawing4.xml");
    EXPECT_EQ(freePartName("xl/charts/chart", 2, taken), "xl/charts/chart3.xml");
}

}  // namespace
}  // namespace tabulon

namespace tabulon {
namespace {

std::string readFile(const std::string& path) {
    // Binary mode keeps the bytes of the zip package unchanged on platforms that translate line
    // ends. A file that cannot be opened yields an empty string.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Drawings and worksheets as other applications wrote them.
TEST(DrawingCorpus, ChartsJoinRealDrawingsAndSheets) {
    struct Case {
        std::string file;
        std::string drawing;
        // Serves as the expected id and as the anchor count after the insertion: a drawing with no
        // anchors gives 1, one with six gives 7.
        std::uint32_t id;
    };
    const Case cases[] = {
        {"excel-three-charts.xlsx", "xl/drawings/drawing1.xml", 3},
        {"excel-three-charts.xlsx", "xl/drawings/drawing2.xml", 2},
        {"excel-images.xlsx", "xl/drawings/drawing1.xml", 7},
        {"excel-embedded-objects-2.7MB.xlsx", "xl/drawings/drawing1.xml", 4},  // anchors in alternate content
        {"excel-capitalized-parts.xlsx", "xl/drawings/drawing1.xml", 5},
        {"libreoffice-charts-images.xlsx", "xl/drawings/drawing1.xml", 7},
        {"gsheets-pivot-chart.xlsx", "xl/drawings/drawing1.xml", 1},  // an empty drawing
        {"gsheets-pivot-chart.xlsx", "xl/drawings/drawing2.xml", 2},
        {"numbers-attendance.xlsx", "xl/drawings/drawing1.xml", 4},
        {"wps-merges-rich-cf.xlsx", "xl/drawings/drawing1.xml", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + " " + c.drawing);
        auto package = package::Package::open(readFile(std::string(TABULON_DATA_DIR) + "/corpus/" + c.file));
        ASSERT_TRUE(package.ok()) << package.error();
        auto bytes = package->part(c.drawing);
        ASSERT_TRUE(bytes.ok()) << bytes.error();
        pugi::xml_document drawing;
        ASSERT_TRUE(drawing.load_buffer(bytes->data(), bytes->size()));

        auto id = addChartAnchor(drawing, frameAtE1("rId99"));
        ASSERT_TRUE(id.ok()) << id.error();
        EXPECT_EQ(*id, c.id);
        pugi::xml_document reread;
        ASSERT_TRUE(reread.load_string(serialized(drawing).c_str()));
        EXPECT_EQ(countAnchors(reread), c.id);
        expectChartAnchor(reread.document_element().last_child(), c.id, "rId99");

        for (const std::string& name : package->partNames()) {
            // Runs over each matching sheet, not just the one that uses the drawing above. The
            // match is case-sensitive.
            if (!name.starts_with("xl/worksheets/sheet")) continue;
            SCOPED_TRACE(name);
            auto sheetBytes = package->part(name);
            ASSERT_TRUE(sheetBytes.ok()) << sheetBytes.error();
            pugi::xml_document sheet;
            ASSERT_TRUE(sheet.load_buffer(sheetBytes->data(), sheetBytes->size()));
            // The result is not examined; the call only runs the geometry and placement code on
            // real sheets.
            placeObject(sheetGeometryFromXml(sheet), {5, 1, 0, 0, 480, 260});

            const std::string existing = drawingRelationshipId(sheet);
            if (existing.empty()) {
                // Only the sheet's XML is changed. The package has no relationship added for
                // rId99, so the lookup further down is skipped for these sheets.
                ASSERT_TRUE(addDrawingReference(sheet, "rId99").ok());
                EXPECT_EQ(drawingRelationshipId(sheet), "rId99");
                continue;
            }
            auto relationships = package->relationships(name);
            ASSERT_TRUE(relationships.ok()) << relationships.error();
            // For a sheet that already had a drawing, the id read from its XML must lead to a
            // relationship of the drawing type, which shows that the right attribute was read.
            const auto found = std::find_if(relationships->begin(), relationships->end(),
                                            [&](const package::Relationship& r) { return r.id == existing; });
            // Has to be an ASSERT, since the next line dereferences the iterator.
            ASSERT_NE(found, relationships->end()) << existing;
            EXPECT_EQ(found->type, drawingRelationshipType);
        }
    }
}

}  // namespace
}  // namespace tabulon
