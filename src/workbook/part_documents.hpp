#pragma once
// The parts a session changes, each held as an XML document from its first use until the save.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <pugixml.hpp>

#include "package/package.hpp"
#include "package/streaming_deflater.hpp"
#include "result.hpp"

namespace tabulon {

// Parse options that keep what a reader of the part may depend on: the declaration, comments,
// processing instructions and text made only of white space.
inline constexpr unsigned xmlEditParseOptions =
    pugi::parse_default | pugi::parse_declaration | pugi::parse_comments | pugi::parse_pi | pugi::parse_ws_pcdata;

// Parses a part's text as an edited part is parsed: well-formed XML only, with the options above.
Status parsePartXml(std::string_view xml, pugi::xml_document& document);

// Writes a part whose text holds more than its document: rows or entries kept beside it. The text
// may be large, so it is deflated as it is written.
class PartWriter {
public:
    virtual ~PartWriter() = default;
    virtual void write(pugi::xml_document& document, package::StreamingDeflater& out) = 0;
};

class PartDocuments {
public:
    // The part's document, parsed from the package on first use; fails with the archive's or the
    // parser's text.
    Result<pugi::xml_document*> edit(package::Package& package, std::string_view name);

    // An empty document for a part that does not exist yet, replacing any document kept under
    // that name. The part is added to the package at the next writeBack().
    pugi::xml_document& create(std::string_view name);

    bool contains(std::string_view name) const;
    // The part's text comes from the writer, which must outlive this table, instead of its document.
    void attachWriter(std::string_view name, PartWriter* writer);
    void forget(std::string_view name);

    // Stores every document's text in the package; fails with the compressor's text.
    Status writeBack(package::Package& package);

private:
    struct Entry {
        std::string name;
        std::unique_ptr<pugi::xml_document> document;
        PartWriter* writer = nullptr;
    };
    // In order of first use, so that new parts reach the archive in a stable order.
    std::vector<Entry> entries_;
    std::unordered_map<std::string, std::size_t> index_;  // part-name key -> entry
};

// The document as stored in a package: UTF-8, no indentation added, the declaration it carries.
std::string serializeXml(const pugi::xml_document& document);

// The same into a deflater.
void serializeXml(const pugi::xml_document& document, package::StreamingDeflater& out);

// The document's text into a deflater with more content written at the end of one element:
// `appendInside` adds it, the tail follows.
void serializeXmlWithContent(pugi::xml_document& document, pugi::xml_node element,
                             const std::function<void(package::StreamingDeflater&)>& appendInside,
                             package::StreamingDeflater& out);

// The qualified name for a new child of `parent`, with the prefix the parent's own name uses,
// so that new elements land in the parent's namespace whatever prefix the part chose.
std::string qualifiedChildName(const pugi::xml_node& parent, std::string_view localName);

}  // namespace tabulon
