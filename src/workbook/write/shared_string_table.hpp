#pragma once
// The shared-string table being written: plain entries found by their text, new ones appended.
// The part is read in one streaming pass and never becomes a document; when it is written, its
// original text is kept as it was but for the two counts (and the items of entries dropped as
// unused), and the new entries follow the last old one. A table of hundreds of thousands of
// texts thus costs no element per text.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "result.hpp"

namespace tabulon {

inline constexpr std::string_view sharedStringsContentType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml";
inline constexpr std::string_view sharedStringsRelationshipType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings";

class SharedStringTable {
public:
    // Indexes the plain entries (a single text element, no runs) of the part's text; the first of
    // identical entries is the one found. Fails with the parser's text.
    static Result<std::unique_ptr<SharedStringTable>> read(std::string_view xml);
    // A table without entries, for a workbook that has none.
    static std::unique_ptr<SharedStringTable> empty();

    // The index of the plain entry holding exactly this text, appended when there is none. The
    // text must already be fit for XML.
    std::uint32_t indexOf(std::string_view text);

    std::uint32_t size() const { return entries_; }
    // Entries appended since the part was read or last saved.
    std::uint32_t addedSinceSaved() const { return entries_ - std::min(entries_, savedEntries_); }
    // Keeps only the entries marked in `used` (one flag per entry), in their order: the items of
    // the others leave the part's text, all else in it stays as it was. Gives every entry's new
    // index; a dropped entry's is past the end. Fails with the parser's text.
    Result<std::vector<std::uint32_t>> dropUnused(const std::vector<bool>& used);

    bool changed() const { return changed_; }

    // The part's text in three pieces: up to and with the root's start tag, the items, and what
    // follows them. Saved as segments, a later save replaces only the head and adds items.
    struct PartText {
        std::string text;
        std::size_t headSize = 0, tailSize = 0;
    };
    // The part's text with the appended entries, both counts set to the number of entries.
    Result<PartText> write() const;

    // What a save appends to the part as last saved (or read): the new head, the items of the
    // entries added since, and the unchanged tail. Only while no entry was dropped.
    struct Appended {
        std::string head, items, tail;
    };
    bool onlyAppended() const { return !rewritten_; }
    Result<Appended> writeAppended() const;
    // The part's text as read, in the same three pieces, while nothing was added or dropped since
    // it was read; none for a self-closing root, whose text write() changes.
    struct StoredText {
        std::string_view head, items, tail;
    };
    std::optional<StoredText> storedText() const;
    // The part now holds what write() gives: later entries count as added from here.
    void markSaved();
    // About what the table holds in memory.
    std::size_t memoryBytes() const;

private:
    SharedStringTable() = default;
    static constexpr std::uint32_t notFound = 0xFFFFFFFF;
    std::uint32_t find(std::string_view text, std::uint64_t hash) const;
    void insert(std::uint64_t hash, std::uint32_t entry);
    void grow();
    std::string_view keep(std::string_view text);
    void addEntry(std::optional<std::string_view> plainText);
    void reserveFor(std::optional<std::string_view> uniqueCount);
    struct Layout;
    Result<Layout> layout() const;
    void appendItems(std::string& out, const Layout& layout, std::uint32_t from) const;

    std::string source_;  // the part's text when read
    std::uint32_t entries_ = 0;
    std::uint32_t storedEntries_ = 0;  // entries in source_; later ones are appended
    bool changed_ = false;             // entries appended or dropped since the part was read or saved
    std::uint32_t savedEntries_ = 0;   // entries the part held when read or last saved
    bool rewritten_ = false;           // entries dropped since
    // Open addressing over the plain entries: each slot holds the upper half of the text's hash
    // and the entry's index + 1 (0 is free), so that most probes touch no text.
    std::vector<std::uint64_t> slots_;
    std::vector<std::string_view> texts_;  // by entry; empty for entries that are not plain
    std::size_t plainCount_ = 0;
    // The texts, in blocks that never move.
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::size_t blockUsed_ = 0, blockSize_ = 0;
};

// Whether an entry's text must carry xml:space="preserve" to keep its white space.
bool needsSpacePreserve(std::string_view text);

}  // namespace tabulon
