// Saving the shared-string part as segments, and appending to the part as saved before: a small
// write into a workbook of millions of texts then deflates its few new items, not the table.
#include "files/clean_path.hpp"
#include "files/path_status.hpp"
#include "workbook/session.hpp"
#include "workbook/write/saved_shared_strings.hpp"
#include "workbook/write/workbook_edits.hpp"

namespace tabulon {
namespace {

// The layout a file's entry claims, once the part's bytes have shown it true.
std::optional<package::SegmentLayout> checkedLayout(const SharedStringTable& table, const package::ZipEntry& entry,
                                                    std::string_view compressed) {
    std::optional<package::SegmentLayout> layout = package::decodeSegmentLayout(entry.segmentLayout);
    if (!layout || entry.method != package::zipMethodDeflated || layout->compressed() != entry.compressedSize ||
        layout->size() != entry.uncompressedSize)
        return std::nullopt;
    std::optional<SharedStringTable::StoredText> text = table.storedText();
    if (!text || !package::segmentsMatch(compressed, *layout, text->head, text->items, text->tail)) return std::nullopt;
    return layout;
}

// The table's part as the part read plus the items added; none when that cannot be done safely.
std::optional<package::SegmentedPart> appendedPart(const package::Package& package, std::string_view partName,
                                                   const SharedStringTable& table,
                                                   std::optional<package::SegmentLayout> layout) {
    const package::ZipEntry* entry = package.storedEntry(partName);
    if (!entry || !table.onlyAppended()) return std::nullopt;
    Result<std::string_view> compressed = package.storedData(*entry);
    if (!compressed) return std::nullopt;
    if (!layout) layout = checkedLayout(table, *entry, *compressed);
    if (!layout) return std::nullopt;
    Result<SharedStringTable::Appended> appended = table.writeAppended();
    if (!appended) return std::nullopt;
    Result<package::SegmentedPart> part =
        package::appendSegmented(*compressed, *layout, appended->head, appended->items, appended->tail);
    if (!part) return std::nullopt;
    return std::move(*part);
}

// Later small writes gain from the table of a large part they add to; a table mostly made by
// this write is as large as the write, and kept would raise the peak of its save.
bool worthKeeping(const SharedStringTable& table) {
    return table.addedSinceSaved() <= table.size() - table.addedSinceSaved();
}

}  // namespace

Result<std::unique_ptr<SharedStringTable>> WorkbookSession::readSharedStringTable() {
    const package::ZipEntry* entry = package_.storedEntry(sharedStringsPart_);
    if (entry && readIdentity_) {
        std::unique_ptr<SavedSharedStrings> saved = takeSavedSharedStrings(cleanPath(path_), *readIdentity_);
        if (saved && saved->describes(*entry)) {
            edits().sharedStringsLayout = saved->layout;
            return std::move(saved->table);
        }
    }
    Result<std::string_view> xml = package_.part(sharedStringsPart_);
    RETURN_IF_ERROR(xml);
    return SharedStringTable::read(*xml);
}

Status WorkbookSession::storeSharedStrings() {
    SharedStringTable* table = edits_->sharedStrings.get();
    if (!table || !table->changed()) return {};
    sharedStrings_.reset();  // it reads its texts in the part's old bytes
    if (std::optional<package::SegmentedPart> part =
            appendedPart(package_, sharedStringsPart_, *table, edits_->sharedStringsLayout)) {
        package_.setSegmentedPart(sharedStringsPart_, std::move(*part));
        return {};
    }
    Result<SharedStringTable::PartText> written = table->write();
    RETURN_IF_ERROR(written);
    // Its text holds all it has; the deflating that follows needs the room.
    if (!worthKeeping(*table)) edits_->sharedStrings.reset();
    const std::string_view text = written->text;
    const std::size_t itemsSize = text.size() - written->headSize - written->tailSize;
    Result<package::SegmentedPart> part =
        package::deflateSegmented(text.substr(0, written->headSize), text.substr(written->headSize, itemsSize),
                                  text.substr(text.size() - written->tailSize));
    RETURN_IF_ERROR(part);
    package_.setSegmentedPart(sharedStringsPart_, std::move(*part));
    return {};
}

std::unique_ptr<SavedSharedStrings> WorkbookSession::savedSharedStrings() {
    if (!edits_ || !edits_->sharedStrings) return nullptr;
    if (!worthKeeping(*edits_->sharedStrings)) return nullptr;
    auto saved = std::make_unique<SavedSharedStrings>();
    const package::DeflatedPart* part = package_.deflatedPart(sharedStringsPart_);
    if (std::optional<package::SegmentLayout> layout = package_.segmentLayout(sharedStringsPart_); part && layout) {
        saved->crc32 = part->crc32;
        saved->compressedSize = part->compressed.size();
        saved->size = part->size;
        saved->layout = layout;
    } else if (const package::ZipEntry* entry = package_.storedEntry(sharedStringsPart_)) {
        saved->crc32 = entry->crc32;
        saved->compressedSize = entry->compressedSize;
        saved->size = entry->uncompressedSize;
        saved->layout = edits_->sharedStringsLayout;
    } else {
        return nullptr;
    }
    edits_->sharedStrings->markSaved();
    saved->table = std::move(edits_->sharedStrings);
    return saved;
}

void WorkbookSession::keepSharedStrings(const std::string& cleanedPath, std::unique_ptr<SavedSharedStrings> saved) {
    if (!saved) return;
    // Taken after the rename, which changes the file's change time.
    PathStatus status = statWorkbookPath(cleanedPath);
    if (status.kind != PathStatus::Kind::Present) return;
    saved->identity = status.identity;
    keepSavedSharedStrings(cleanedPath, std::move(saved));
}

}  // namespace tabulon
