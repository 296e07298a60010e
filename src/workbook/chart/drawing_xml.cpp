/*
 * Edits drawing and worksheet documents in place so that a chart appears on a sheet. A file may
 * bind any prefix to a namespace, so elements are found by local name, and new ones get prefixes
 * read from the document or newly declared through PrefixChooser. A chart needs an anchor in the
 * drawing and a drawing element in the worksheet, joined to their parts by relationship ids that
 * the caller supplies. The functions that add these check the root before changing anything, so an
 * error leaves the document as it was.
 */
#include "workbook/chart/drawing_xml.hpp"

#include <array>
#include <set>

#include "package/namespaces.hpp"
#include "xml/xml_names.hpp"

namespace tabulon {
namespace {

using package::chartNamespace;
using package::drawingMainNamespace;
using package::relationshipsNamespace;
using package::spreadsheetDrawingNamespace;
using package::strictRelationshipsNamespace;
using xml::hasLocalName;

// The result points into the text passed in and lasts only as long as that text. "xdr:wsDr" gives
// "xdr", and "wsDr" gives an empty view.
std::string_view prefixOf(const char* qualified) {
    const std::string_view name(qualified);
    const std::size_t colon = name.find(':');
    return colon == std::string_view::npos ? std::string_view{} : name.substr(0, colon);
}

// The namespace that a prefix ("" for the default namespace) is bound to at node.
std::string_view namespaceOf(pugi::xml_node node, std::string_view prefix) {
    const std::string declaration = prefix.empty() ? "xmlns" : "xmlns:" + std::string(prefix);
    // The nearest declaration wins, as XML scoping requires, so the search starts at the node
    // itself and climbs. A prefix bound nowhere gives an empty view.
    for (; node; node = node.parent()) {
        if (const pugi::xml_attribute attribute = node.attribute(declaration.c_str())) return attribute.value();
    }
    return {};
}

std::string qualified(std::string_view prefix, std::string_view local) {
    return prefix.empty() ? std::string(local) : std::string(prefix) + ":" + std::string(local);
}

// Picks prefixes for namespaces a new subtree of the root needs: the root's own declaration when it
// has one, else a fresh prefix declared where asked, never one the root already binds.
class PrefixChooser {
public:
    // Reserves the root's own element prefix and every prefix it declares. Declarations further
    // down are not read, so a subtree that has its own is not known here.
    explicit PrefixChooser(const pugi::xml_node& root) : root_(root) {
        taken_.insert(std::string(prefixOf(root.name())));
        for (const pugi::xml_attribute attribute : root.attributes()) {
            const std::string_view name = attribute.name();
            if (name.starts_with("xmlns:")) taken_.insert(std::string(name.substr(6)));
        }
    }

    // A default namespace declaration is passed over, because an empty result stands for "no
    // prefix". Attributes such as the relationship id need a real prefix: an attribute without one
    // is in no namespace.
    std::string declaredPrefix(std::string_view uri) const {
        for (const pugi::xml_attribute attribute : root_.attributes()) {
            const std::string_view name = attribute.name();
            if (name.starts_with("xmlns:") && uri == attribute.value()) return std::string(name.substr(6));
        }
        return {};
    }

    std::string prefixFor(std::string_view uri, std::string_view preferred, pugi::xml_node declareOn) {
        std::string prefix = declaredPrefix(uri);
        if (!prefix.empty()) return prefix;
        prefix = preferred;
        // If "a" and "a1" are both taken, the loop tries "a1", then stops at "a2".
        for (int n = 1; taken_.contains(prefix); ++n) prefix = std::string(preferred) + std::to_string(n);
        // Recorded at once, so that a later call for another namespace can't choose the same
        // prefix, even though this one may be declared below the root.
        taken_.insert(prefix);
        declareOn.append_attribute(("xmlns:" + prefix).c_str()).set_value(std::string(uri).c_str());
        return prefix;
    }

private:
    pugi::xml_node root_;
    std::set<std::string> taken_;
};

bool isAnchor(const pugi::xml_node& node) {
    return hasLocalName(node, "twoCellAnchor") || hasLocalName(node, "oneCellAnchor") ||
           hasLocalName(node, "absoluteAnchor");
}

// Looks exactly two levels down: the branches first, then the nodes inside each of them.
bool holdsAnchor(const pugi::xml_node& alternateContent) {
    for (const pugi::xml_node branch : alternateContent.children()) {
        for (const pugi::xml_node node : branch.children()) {
            if (isAnchor(node)) return true;
        }
    }
    return false;
}

void appendText(pugi::xml_node parent, const std::string& name, std::int64_t value) {
    parent.append_child(name.c_str()).text().set(std::to_string(value).c_str());
}

// The four values are child elements, not attributes, and the schema wants them in this order:
// each index is followed by its offset.
void appendCorner(pugi::xml_node anchor, std::string_view xdr, std::string_view name, const AnchorCorner& corner) {
    pugi::xml_node node = anchor.append_child(qualified(xdr, name).c_str());
    appendText(node, qualified(xdr, "col"), corner.column);
    appendText(node, qualified(xdr, "colOff"), corner.columnOffset);
    appendText(node, qualified(xdr, "row"), corner.row);
    appendText(node, qualified(xdr, "rowOff"), corner.rowOffset);
}

void appendGraphicFrame(pugi::xml_node anchor, std::string_view xdr, PrefixChooser& prefixes, std::uint32_t id,
                        std::string_view relationshipId) {
    const std::string a = prefixes.prefixFor(drawingMainNamespace, "a", anchor);
    pugi::xml_node frame = anchor.append_child(qualified(xdr, "graphicFrame").c_str());
    frame.append_attribute("macro").set_value("");

    pugi::xml_node properties = frame.append_child(qualified(xdr, "nvGraphicFramePr").c_str());
    pugi::xml_node shape = properties.append_child(qualified(xdr, "cNvPr").c_str());
    shape.append_attribute("id").set_value(id);
    shape.append_attribute("name").set_value(("Chart " + std::to_string(id)).c_str());
    properties.append_child(qualified(xdr, "cNvGraphicFramePr").c_str());

    // Position and extent stay zero, since a two-cell anchor takes its place and size from its
    // from and to corners. The element is still written because the schema requires it in a
    // graphic frame.
    pugi::xml_node transform = frame.append_child(qualified(xdr, "xfrm").c_str());
    pugi::xml_node offset = transform.append_child(qualified(a, "off").c_str());
    offset.append_attribute("x").set_value(0);
    offset.append_attribute("y").set_value(0);
    pugi::xml_node extent = transform.append_child(qualified(a, "ext").c_str());
    extent.append_attribute("cx").set_value(0);
    extent.append_attribute("cy").set_value(0);

    pugi::xml_node data =
        frame.append_child(qualified(a, "graphic").c_str()).append_child(qualified(a, "graphicData").c_str());
    data.append_attribute("uri").set_value(chartNamespace.data());
    // Starts under a plain name because the prefix may have to be declared on this very element.
    // Once prefixFor has settled it, the element is renamed.
    pugi::xml_node chart = data.append_child("chart");
    const std::string c = prefixes.prefixFor(chartNamespace, "c", chart);
    const std::string r = prefixes.prefixFor(relationshipsNamespace, "r", chart);
    chart.set_name(qualified(c, "chart").c_str());
    chart.append_attribute(qualified(r, "id").c_str()).set_value(std::string(relationshipId).c_str());
}

// Worksheet elements that the schema places after the drawing element.
constexpr std::array laterThanDrawing = {"legacyDrawing", "legacyDrawingHF", "drawingHF",  "picture", "oleObjects",
                                         "controls",      "webPublishItems", "tableParts", "extLst"};

// Passes over comments and text; the result is a null node if there is no element.
pugi::xml_node firstElement(const pugi::xml_node& parent) {
    return parent.find_child([](const pugi::xml_node& node) { return node.type() == pugi::node_element; });
}

// Alternate content is placed by what its first branch holds.
bool comesAfterDrawing(const pugi::xml_node& node) {
    // Goes through the first branch to the first element in it: alternate content whose first
    // branch starts with controls is treated as controls and so comes after the drawing.
    if (hasLocalName(node, "AlternateContent")) return comesAfterDrawing(firstElement(firstElement(node)));
    for (const char* name : laterThanDrawing) {
        if (hasLocalName(node, name)) return true;
    }
    return false;
}

// Looks only at direct children of the root. A null node, which tests false, means there is none.
pugi::xml_node drawingElement(const pugi::xml_node& root) {
    for (const pugi::xml_node node : root.children()) {
        if (hasLocalName(node, "drawing")) return node;
    }
    return {};
}

bool isRelationshipsNamespace(std::string_view uri) {
    return uri == relationshipsNamespace || uri == strictRelationshipsNamespace;
}

}  // namespace

void buildEmptyDrawing(pugi::xml_document& drawing) {
    // The old content has to go first, and the declaration has to be appended before the root,
    // since XML allows it only at the very start.
    drawing.reset();
    pugi::xml_node declaration = drawing.append_child(pugi::node_declaration);
    declaration.append_attribute("version").set_value("1.0");
    declaration.append_attribute("encoding").set_value("UTF-8");
    declaration.append_attribute("standalone").set_value("yes");
    pugi::xml_node root = drawing.append_child("xdr:wsDr");
    root.append_attribute("xmlns:xdr").set_value(spreadsheetDrawingNamespace.data());
    root.append_attribute("xmlns:a").set_value(drawingMainNamespace.data());
}

std::uint32_t countAnchors(const pugi::xml_document& drawing) {
    std::uint32_t count = 0;
    for (const pugi::xml_node node : drawing.document_element().children()) {
        if (isAnchor(node) || (hasLocalName(node, "AlternateContent") && holdsAnchor(node))) ++count;
    }
    return count;
}

Result<std::uint32_t> addChartAnchor(pugi::xml_document& drawing, const ChartFrame& frame) {
    pugi::xml_node root = drawing.document_element();
    const std::string_view xdr = prefixOf(root.name());
    // The local name alone is not enough: the prefix must also resolve to the spreadsheet drawing
    // namespace, whatever its spelling.
    if (!hasLocalName(root, "wsDr") || namespaceOf(root, xdr) != spreadsheetDrawingNamespace) {
        return makeError("drawing part is not a spreadsheet drawing");
    }
    // Counted before the new anchor is appended, which would otherwise count itself: two anchors
    // already there give id 3.
    const std::uint32_t id = countAnchors(drawing) + 1;
    PrefixChooser prefixes(root);

    pugi::xml_node anchor = root.append_child(qualified(xdr, "twoCellAnchor").c_str());
    appendCorner(anchor, xdr, "from", frame.box.from);
    appendCorner(anchor, xdr, "to", frame.box.to);
    appendGraphicFrame(anchor, xdr, prefixes, id, frame.relationshipId);
    // The schema puts the client data last in the anchor, after the frame.
    pugi::xml_node clientData = anchor.append_child(qualified(xdr, "clientData").c_str());
    clientData.append_attribute("fLocksWithSheet").set_value(frame.locksWithSheet ? "1" : "0");
    clientData.append_attribute("fPrintsWithSheet").set_value(frame.printsWithSheet ? "1" : "0");
    return id;
}

std::string drawingRelationshipId(const pugi::xml_document& worksheet) {
    const pugi::xml_node drawing = drawingElement(worksheet.document_element());
    for (const pugi::xml_attribute attribute : drawing.attributes()) {
        const std::string_view prefix = prefixOf(attribute.name());
        // An id without a prefix is in no namespace and doesn't count. The prefix is resolved from
        // the drawing element upwards, so it may be declared there or on the root, under any name.
        if (!prefix.empty() && xml::localName(attribute.name()) == "id" &&
            isRelationshipsNamespace(namespaceOf(drawing, prefix))) {
            return attribute.value();
        }
    }
    return {};
}

Status addDrawingReference(pugi::xml_document& worksheet, std::string_view relationshipId) {
    pugi::xml_node root = worksheet.document_element();
    if (!hasLocalName(root, "worksheet")) return makeError("part is not a worksheet");
    // A worksheet can hold only one drawing element; drawingRelationshipId tells a caller about an
    // existing one.
    if (drawingElement(root)) return makeError("worksheet already has a drawing");

    const std::string name = qualified(prefixOf(root.name()), "drawing");
    // The first child that belongs after the drawing marks the place. With pageMargins and then
    // tableParts, the new element goes between them; with no such child it goes at the end.
    const pugi::xml_node later = root.find_child(comesAfterDrawing);
    pugi::xml_node drawing = later ? root.insert_child_before(name.c_str(), later) : root.append_child(name.c_str());

    PrefixChooser prefixes(root);
    // A prefix the root declares for the strict namespace comes first, so such a worksheet keeps
    // using it. Otherwise the other namespace is used, declared on the new element if the root
    // lacks it.
    std::string r = prefixes.declaredPrefix(strictRelationshipsNamespace);
    if (r.empty()) r = prefixes.prefixFor(relationshipsNamespace, "r", drawing);
    drawing.append_attribute(qualified(r, "id").c_str()).set_value(std::string(relationshipId).c_str());
    return {};
}

std::string freePartName(std::string_view stem, std::size_t existing,
                         const std::function<bool(const std::string&)>& taken) {
    // Ends only when the callback reports a free name. With stem "chart", 2 existing and
    // chart3.xml taken, it tries 3 and returns chart4.xml.
    for (std::size_t n = existing + 1;; ++n) {
        std::string name = std::string(stem) + std::to_string(n) + ".xml";
        if (!taken(name)) return name;
    }
}

}  // namespace tabulon
