/*
 * Gives the session its editing layer: parts opened or created as XML documents that stand over
 * the package's bytes until a save writes them back. While a part is open its document is the
 * current state, so relationships are read from there first and from the package otherwise. Adding
 * a relationship opens the source's relationships part, or creates it with its content type, and
 * returns the new id.
 */
#include <set>

#include "package/namespaces.hpp"
#include "package/part_names.hpp"
#include "workbook/session.hpp"
#include "workbook/write/workbook_edits.hpp"
#include "xml/xml_names.hpp"

namespace tabulon {
namespace {

// Starts one past the number of distinct ids and counts up to a free one. With rId1 and rId3 taken
// it tries rId3, then gives rId4; the gap at rId2 is not filled.
std::string nextRelationshipId(pugi::xml_node root) {
    std::set<std::string, std::less<>> taken;
    for (pugi::xml_node node : root.children())
        if (xml::hasLocalName(node, "Relationship")) taken.emplace(node.attribute("Id").value());
    for (std::size_t n = taken.size() + 1;; ++n) {
        std::string id = "rId" + std::to_string(n);
        if (!taken.count(id)) return id;
    }
}

}  // namespace

// Creates the edits on first use. saveAs takes their presence as the sign that there is something
// to settle and write back, and resets them afterwards.
WorkbookEdits& WorkbookSession::edits() {
    if (!edits_) edits_ = std::make_shared<WorkbookEdits>();
    return *edits_;
}

Result<pugi::xml_document*> WorkbookSession::editPart(std::string_view name) {
    return edits().documents.edit(package_, name);
}

// Tests edits_ itself instead of calling edits(), so that asking does not create an edit state.
bool WorkbookSession::isEdited(std::string_view name) const { return edits_ && edits_->documents.contains(name); }

pugi::xml_document& WorkbookSession::createPart(std::string_view name, std::string_view contentType) {
    // A part whose extension already gives the type (a relationships part) needs no override.
    if (Result<package::ContentTypes*> types = package_.contentTypes();
        types && (*types)->contentTypeOf(name) != contentType)
        (*types)->setOverride(name, contentType);
    return edits().documents.create(name);
}

// The result has the same form from either source: internal targets are resolved against the
// source part, external ones stay as written. Without the document branch, relationships added
// since the last save would be missed.
Result<std::vector<package::Relationship>> WorkbookSession::relationshipsOf(std::string_view sourcePart) {
    std::string source = package::normalizePartName(sourcePart);
    std::string relsName = package::relationshipsPartName(source);
    if (!edits().documents.contains(relsName)) return package_.relationships(source);
    Result<pugi::xml_document*> doc = editPart(relsName);
    RETURN_IF_ERROR(doc);
    std::vector<package::Relationship> out;
    for (pugi::xml_node node : (*doc)->document_element().children()) {
        if (!xml::hasLocalName(node, "Relationship")) continue;
        package::Relationship r;
        r.id = node.attribute("Id").value();
        r.type = node.attribute("Type").value();
        r.external = std::string_view(node.attribute("TargetMode").value()) == "External";
        std::string_view target = node.attribute("Target").value();
        r.target = r.external ? std::string(target) : package::resolveTarget(source, target);
        out.push_back(std::move(r));
    }
    return out;
}

Result<std::string> WorkbookSession::addRelationship(std::string_view sourcePart, std::string_view type,
                                                     std::string_view target) {
    std::string relsName = package::relationshipsPartName(package::normalizePartName(sourcePart));
    pugi::xml_document* doc = nullptr;
    // Both places are checked because a part just created exists as a document before the package
    // has it.
    if (package_.hasPart(relsName) || edits().documents.contains(relsName)) {
        Result<pugi::xml_document*> edited = editPart(relsName);
        RETURN_IF_ERROR(edited);
        doc = *edited;
    } else {
        doc = &createPart(relsName, "application/vnd.openxmlformats-package.relationships+xml");
        doc->append_child("Relationships").append_attribute("xmlns") = package::packageRelationshipsNamespace.data();
    }
    pugi::xml_node root = doc->document_element();
    if (!xml::hasLocalName(root, "Relationships"))
        return makeError("relationships: the root element is not Relationships");
    std::string id = nextRelationshipId(root);
    // The child takes its name from the root, so a file that uses a namespace prefix gets its new
    // element in the same namespace.
    pugi::xml_node node = root.append_child(qualifiedChildName(root, "Relationship").c_str());
    node.append_attribute("Id") = id.c_str();
    // The views need not end in a null character, which pugixml expects, so they are copied into
    // strings first.
    node.append_attribute("Type") = std::string(type).c_str();
    node.append_attribute("Target") = std::string(target).c_str();
    return id;
}

}  // namespace tabulon
