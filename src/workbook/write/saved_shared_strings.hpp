#pragma once
// What the next write of a saved workbook needs of its shared strings, so that it neither parses
// the table again nor deflates it again: the index of the texts as the saved part holds them and
// where the part's segments lie. Trusted only for the very file that was saved (its identity
// taken after the rename), and only when the entry read agrees with the one written.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "files/file_identity.hpp"
#include "package/segmented_deflate.hpp"
#include "package/zip_reader.hpp"
#include "workbook/write/shared_string_table.hpp"

namespace tabulon {

struct SavedSharedStrings {
    std::unique_ptr<SharedStringTable> table;
    // The part's entry as written; the layout when it was written as segments.
    std::uint32_t crc32 = 0;
    std::uint64_t compressedSize = 0, size = 0;
    std::optional<package::SegmentLayout> layout;
    FileIdentity identity;  // of the saved file

    bool describes(const package::ZipEntry& entry) const;
};

// A few saved tables, by cleaned path, held between requests. Writes to one path are serialised,
// so a table is taken by the one write that uses it and given back after its save; a write that
// fails simply leaves none. Bounded in count and memory; the oldest goes first.
void keepSavedSharedStrings(const std::string& cleanedPath, std::unique_ptr<SavedSharedStrings> saved);
// The table kept for the path when it was saved as the file with this identity; none otherwise
// (a stale one is dropped).
std::unique_ptr<SavedSharedStrings> takeSavedSharedStrings(const std::string& cleanedPath, const FileIdentity& read);

}  // namespace tabulon
