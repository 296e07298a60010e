// WorkbookSession::addChart: the chart part, the drawing that shows it and the worksheet's link to it.
#include <algorithm>

#include <pugixml.hpp>

#include "formula/cell_ref.hpp"
#include "package/part_names.hpp"
#include "workbook/chart/chart_anchor.hpp"
#include "workbook/chart/chart_spec.hpp"
#include "workbook/chart/chart_xml.hpp"
#include "workbook/chart/drawing_xml.hpp"
#include "workbook/part_documents.hpp"
#include "workbook/session.hpp"
#include "workbook/sheet_lookup.hpp"

namespace tabulon {
namespace {

constexpr std::string_view drawingStem = "xl/drawings/drawing";
constexpr std::string_view chartStem = "xl/charts/chart";

// The next free "<stem>N.xml", N counting from the parts of that content type.
std::string freeName(package::Package& package, const package::ContentTypes& types, std::string_view stem,
                     std::string_view contentType) {
    const std::vector<std::string> names = package.partNames();
    const auto count = static_cast<std::size_t>(std::count_if(
        names.begin(), names.end(), [&](const std::string& name) { return types.contentTypeOf(name) == contentType; }));
    return freePartName(stem, count, [&](const std::string& name) { return package.hasPart(name); });
}

bool isDrawingRelationship(const package::Relationship& r) { return !r.external && r.type.ends_with("/drawing"); }

// The worksheet as this call sees it: the session's edited document when there is one, else a
// document of its own, so that a sheet this call does not change keeps its bytes.
class WorksheetView {
public:
    Status open(WorkbookSession& session, const std::string& part, bool willChange) {
        if (willChange || session.isEdited(part)) return edit(session, part);
        Result<std::string_view> xml = session.package().part(part);
        RETURN_IF_ERROR(xml);
        RETURN_IF_ERROR(parsePartXml(*xml, own_));
        document_ = &own_;
        return {};
    }

    Status edit(WorkbookSession& session, const std::string& part) {
        if (document_ && document_ != &own_) return {};
        Result<pugi::xml_document*> edited = session.editPart(part);
        RETURN_IF_ERROR(edited);
        document_ = *edited;
        return {};
    }

    pugi::xml_document& document() { return *document_; }

private:
    pugi::xml_document own_;
    pugi::xml_document* document_ = nullptr;
};

}  // namespace

// An empty drawing under the name given, else under the next free drawing name.
std::string WorkbookSession::newDrawing(package::ContentTypes& types, std::string_view name) {
    std::string part = name.empty() ? freeName(package_, types, drawingStem, drawingContentType) : std::string(name);
    pugi::xml_document empty;
    buildEmptyDrawing(empty);
    // Put in the package at once, so that the next name chosen in this session passes it over.
    package_.setPart(part, serializeXml(empty));
    types.setOverride(part, drawingContentType);
    return part;
}

Status WorkbookSession::addChart(std::string_view sheetName, std::string_view anchorCell, ChartSpec chartSpec) {
    Result<const SheetInfo*> sheet = lookupWorksheet(*this, sheetName);
    RETURN_IF_ERROR(sheet);
    const std::string sheetPart = (*sheet)->part;
    chartSpec = withDefaults(std::move(chartSpec));
    Result<CellCoordinates> anchor = parseCellRef(anchorCell);
    RETURN_IF_ERROR(anchor);
    Result<package::ContentTypes*> types = package_.contentTypes();
    RETURN_IF_ERROR(types);

    Result<std::vector<package::Relationship>> sheetRelationships = relationshipsOf(sheetPart);
    RETURN_IF_ERROR(sheetRelationships);
    const bool mayHaveDrawing =
        std::any_of(sheetRelationships->begin(), sheetRelationships->end(), isDrawingRelationship);
    WorksheetView worksheet;
    RETURN_IF_ERROR(worksheet.open(*this, sheetPart, !mayHaveDrawing));

    std::string drawingPart;
    if (const std::string id = drawingRelationshipId(worksheet.document()); !id.empty()) {
        const auto r = std::find_if(sheetRelationships->begin(), sheetRelationships->end(),
                                    [&](const package::Relationship& r) { return r.id == id; });
        if (r == sheetRelationships->end() || r->external)
            return makeError("the drawing " + id + " of the worksheet is not in the package");
        drawingPart = r->target;
        // A sheet that names a drawing the package lacks gets it afresh under that name.
        if (!package_.hasPart(drawingPart) && !isEdited(drawingPart)) newDrawing(**types, drawingPart);
    } else {
        drawingPart = newDrawing(**types, {});
        Result<std::string> drawingId =
            addRelationship(sheetPart, drawingRelationshipType, package::relativeTarget(sheetPart, drawingPart));
        RETURN_IF_ERROR(drawingId);
        RETURN_IF_ERROR(worksheet.edit(*this, sheetPart));
        RETURN_IF_ERROR(addDrawingReference(worksheet.document(), *drawingId));
    }
    Result<pugi::xml_document*> drawing = editPart(drawingPart);
    RETURN_IF_ERROR(drawing);

    const std::string chartPart = freeName(package_, **types, chartStem, chartContentType);
    Result<std::string> chartId =
        addRelationship(drawingPart, chartRelationshipType, package::relativeTarget(drawingPart, chartPart));
    RETURN_IF_ERROR(chartId);

    const ObjectPlacement placement{static_cast<std::uint32_t>(anchor->column),
                                    static_cast<std::uint32_t>(anchor->row),
                                    chartSpec.offset->xPixels,
                                    chartSpec.offset->yPixels,
                                    chartWidthPixels(*chartSpec.size),
                                    chartHeightPixels(*chartSpec.size)};
    const ChartFrame frame{placeObject(sheetGeometryFromXml(worksheet.document()), placement), *chartId,
                           *chartSpec.locksWithSheet, *chartSpec.printsWithSheet};
    if (Result<std::uint32_t> added = addChartAnchor(**drawing, frame); !added) return makeError(added.error());

    package_.setPart(chartPart, chartPartXml(chartSpec));
    (*types)->setOverride(chartPart, chartContentType);
    return {};
}

}  // namespace tabulon
