/*
 * Keeps the parts under change as parsed documents and turns them back into package content on
 * save. edit() parses a part on first use and hands out the same document afterwards, create()
 * starts a fresh one, and writeBack() stores each entry, through its writer if one is attached.
 * Entries sit in a vector in order of first use, and a map from part-name key to position finds
 * them, so the two must change together.
 */
#include "workbook/part_documents.hpp"

#include "package/part_names.hpp"
#include "workbook/workbook_part.hpp"
#include "xml/xml_names.hpp"

namespace tabulon {
namespace {

class StringWriter : public pugi::xml_writer {
public:
    explicit StringWriter(std::string& out) : out_(out) {}
    void write(const void* data, std::size_t size) override { out_.append(static_cast<const char*>(data), size); }

private:
    std::string& out_;
};

// Passes pugixml's output on in the chunks it arrives in, so the full text is not built in memory
// first.
class DeflatingWriter : public pugi::xml_writer {
public:
    explicit DeflatingWriter(package::StreamingDeflater& out) : out_(out) {}
    void write(const void* data, std::size_t size) override {
        out_.append(std::string_view(static_cast<const char*>(data), size));
    }

private:
    package::StreamingDeflater& out_;
};

// format_no_declaration only stops pugixml from adding a default declaration; one held in the tree
// is still written.
constexpr unsigned saveOptions = pugi::format_raw | pugi::format_no_declaration;

}  // namespace

Status parsePartXml(std::string_view xml, pugi::xml_document& document) {
    // pugixml lets text outside the root pass; a part the reader refuses is not edited either.
    RETURN_IF_ERROR(checkWellFormed(xml));
    // load_buffer parses a copy, so the document does not depend on `xml` afterwards.
    pugi::xml_parse_result parsed = document.load_buffer(xml.data(), xml.size(), xmlEditParseOptions);
    if (!parsed) return makeError(xml::xmlErrorText(parsed));
    return {};
}

Result<pugi::xml_document*> PartDocuments::edit(package::Package& package, std::string_view name) {
    std::string normalized = package::normalizePartName(name);
    std::string key = package::partNameKey(normalized);
    if (auto it = index_.find(key); it != index_.end()) return entries_[it->second].document.get();
    Result<std::string_view> xml = package.part(normalized);
    RETURN_IF_ERROR(xml);
    auto document = std::make_unique<pugi::xml_document>();
    RETURN_IF_ERROR(parsePartXml(*xml, *document));
    // Indexed only after a successful parse, so a part that fails leaves no entry behind. The size
    // is the position the next line fills.
    index_.emplace(std::move(key), entries_.size());
    entries_.push_back(Entry{std::move(normalized), std::move(document)});
    // Documents live on the heap, so this pointer survives growth of the vector; it ends with
    // forget() or a create() of the same name.
    return entries_.back().document.get();
}

pugi::xml_document& PartDocuments::create(std::string_view name) {
    std::string normalized = package::normalizePartName(name);
    // A name already known keeps its place and its attached writer; only its document is replaced.
    auto [it, added] = index_.try_emplace(package::partNameKey(normalized), entries_.size());
    if (added) entries_.push_back(Entry{std::move(normalized), nullptr});
    std::unique_ptr<pugi::xml_document>& document = entries_[it->second].document;
    document = std::make_unique<pugi::xml_document>();
    pugi::xml_node declaration = document->append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "UTF-8";
    declaration.append_attribute("standalone") = "yes";
    return *document;
}

bool PartDocuments::contains(std::string_view name) const {
    return index_.count(package::partNameKey(package::normalizePartName(name))) != 0;
}

void PartDocuments::forget(std::string_view name) {
    auto it = index_.find(package::partNameKey(package::normalizePartName(name)));
    if (it == index_.end()) return;
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(it->second));
    // The erase moved later entries down by one, so their stored positions are stale and the map
    // is rebuilt.
    index_.clear();
    for (std::size_t i = 0; i < entries_.size(); ++i) index_.emplace(package::partNameKey(entries_[i].name), i);
}

void PartDocuments::attachWriter(std::string_view name, PartWriter* writer) {
    auto it = index_.find(package::partNameKey(package::normalizePartName(name)));
    // An unknown name is ignored, so the part must have gone through edit() or create() first.
    if (it != index_.end()) entries_[it->second].writer = writer;
}

Status PartDocuments::writeBack(package::Package& package) {
    for (Entry& entry : entries_) {
        if (!entry.writer) {
            package.setPart(entry.name, serializeXml(*entry.document));
            continue;
        }
        package::StreamingDeflater deflater;
        entry.writer->write(*entry.document, deflater);
        Result<package::DeflatedPart> deflated = deflater.finish();
        // Stops at the first failure; the parts before this one are already stored in the package.
        RETURN_IF_ERROR(deflated);
        package.setDeflatedPart(entry.name, std::move(*deflated));
    }
    return {};
}

std::string serializeXml(const pugi::xml_document& document) {
    std::string out;
    StringWriter writer(out);
    document.save(writer, "", saveOptions, pugi::encoding_utf8);
    return out;
}

void serializeXml(const pugi::xml_document& document, package::StreamingDeflater& out) {
    DeflatingWriter writer(out);
    document.save(writer, "", saveOptions, pugi::encoding_utf8);
}

void serializeXmlWithContent(pugi::xml_document& document, pugi::xml_node element,
                             const std::function<void(package::StreamingDeflater&)>& appendInside,
                             package::StreamingDeflater& out) {
    // Must equal what pugixml writes for an instruction with the name set below and no value.
    constexpr std::string_view marker = "<?tabulon-content-here?>";
    // The placeholder also gives an empty element separate start and end tags, so there is an
    // inside to write to.
    pugi::xml_node placeholder = element.append_child(pugi::node_pi);
    placeholder.set_name("tabulon-content-here");
    std::string text = serializeXml(document);
    // Taken out once the text exists, which leaves the caller's document as it was.
    element.remove_child(placeholder);
    // The placeholder is the last child of its element, so the last occurrence is ours.
    const std::size_t at = text.rfind(marker);
    out.append(std::string_view(text).substr(0, at));
    appendInside(out);
    out.append(std::string_view(text).substr(at + marker.size()));
}

std::string qualifiedChildName(const pugi::xml_node& parent, std::string_view localName) {
    std::string_view name = parent.name();
    std::size_t colon = name.find(':');
    if (colon == std::string_view::npos) return std::string(localName);
    // Keeps the colon: parent "x:row" and local name "c" give "x:c".
    std::string qualified(name.substr(0, colon + 1));
    qualified.append(localName);
    return qualified;
}

}  // namespace tabulon
