#pragma once
// The shared-string table being written: plain entries found by their text, new ones appended.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

namespace tabulon {

inline constexpr std::string_view sharedStringsContentType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml";
inline constexpr std::string_view sharedStringsRelationshipType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings";

class SharedStringTable {
public:
    // Indexes the plain entries (a single text element, no runs) of the document's table; the
    // first of identical entries is the one found.
    explicit SharedStringTable(pugi::xml_document& document);

    // Fills an empty document with an empty table.
    static void buildEmpty(pugi::xml_document& document);

    // The index of the plain entry holding exactly this text, appended when there is none. The
    // text must already be fit for XML.
    std::uint32_t indexOf(std::string_view text);

    // After an append, both counts become the number of entries.
    void storeCounts();

private:
    static constexpr std::uint32_t notFound = 0xFFFFFFFF;
    std::uint32_t find(std::string_view text, std::uint64_t hash) const;
    void insert(std::uint64_t hash, std::uint32_t entry);
    void grow();

    pugi::xml_node root_;
    std::string itemName_;
    std::string textName_;
    std::uint32_t entries_ = 0;
    bool appended_ = false;
    // Open addressing over the plain entries: each slot holds the upper half of the text's hash
    // and the entry's index + 1 (0 is free), so that most probes touch no text. The texts are
    // views into the document's own copies, which live as long as the entries.
    std::vector<std::uint64_t> slots_;
    std::vector<std::string_view> texts_;  // by entry; empty for entries that are not plain
    std::size_t plainCount_ = 0;
};

// Whether an entry's text must carry xml:space="preserve" to keep its white space.
bool needsSpacePreserve(std::string_view text);

}  // namespace tabulon
