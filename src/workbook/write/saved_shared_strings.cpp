/*
 * Holds saved tables in one process-wide queue under a mutex. Ownership moves in when a table is
 * kept and out when it is taken, so no two writes share one. The caller still has to check a taken
 * table with describes.
 */
#include "workbook/write/saved_shared_strings.hpp"

#include <algorithm>
#include <deque>
#include <mutex>
#include <utility>

namespace tabulon {
namespace {

constexpr std::size_t maxKept = 4;
constexpr std::size_t maxKeptBytes = std::size_t{512} << 20;

struct Kept {
    std::string path;
    std::unique_ptr<SavedSharedStrings> saved;
};

std::mutex keptMutex;
std::deque<Kept> kept;  // oldest first

std::size_t keptBytes() {
    std::size_t bytes = 0;
    for (const Kept& k : kept) bytes += k.saved->table->memoryBytes();
    return bytes;
}

}  // namespace

// With a layout, checksum and sizes are not enough: the entry's own layout must decode to the same
// one, since appending relies on where the segments lie.
bool SavedSharedStrings::describes(const package::ZipEntry& entry) const {
    if (entry.crc32 != crc32 || entry.compressedSize != compressedSize || entry.uncompressedSize != size) return false;
    if (!layout) return true;
    return entry.method == package::zipMethodDeflated && package::decodeSegmentLayout(entry.segmentLayout) == layout;
}

void keepSavedSharedStrings(const std::string& cleanedPath, std::unique_ptr<SavedSharedStrings> saved) {
    // A table over the bound by itself is refused here; queued, it would push out all the others
    // and then itself.
    if (!saved || !saved->table || saved->table->memoryBytes() > maxKeptBytes) return;
    std::lock_guard lock(keptMutex);
    std::erase_if(kept, [&](const Kept& k) { return k.path == cleanedPath; });
    kept.push_back({cleanedPath, std::move(saved)});
    while (kept.size() > maxKept || keptBytes() > maxKeptBytes) kept.pop_front();
}

std::unique_ptr<SavedSharedStrings> takeSavedSharedStrings(const std::string& cleanedPath, const FileIdentity& read) {
    std::lock_guard lock(keptMutex);
    auto it = std::find_if(kept.begin(), kept.end(), [&](const Kept& k) { return k.path == cleanedPath; });
    if (it == kept.end()) return nullptr;
    std::unique_ptr<SavedSharedStrings> saved = std::move(it->saved);
    kept.erase(it);
    if (saved->identity != read) return nullptr;
    return saved;
}

}  // namespace tabulon
