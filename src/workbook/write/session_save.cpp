#include <malloc.h>

#include "files/atomic_file.hpp"
#include "files/save_path.hpp"
#include "metrics/metrics.hpp"
#include "workbook/session.hpp"
#include "workbook/write/saved_shared_strings.hpp"
#include "workbook/write/workbook_content_types.hpp"
#include "workbook/write/workbook_edits.hpp"

namespace tabulon {
namespace {

// A large write's tables are freed in many small blocks that the allocator would keep; the parts
// built next need the room.
void returnFreedMemory() { ::malloc_trim(0); }

// Every document is in the package once written back; the shared strings, stored next, need
// none of them, and a large write's sheets would raise the peak of storing them.
void dropWrittenDocuments(WorkbookEdits& edits) {
    edits.tableHeaders.clear();
    edits.worksheets.clear();
    edits.documents = PartDocuments();
    edits.calcChain.reset();
    edits.calcChainLoaded = false;
}

}  // namespace

Status WorkbookSession::saveAs(const std::string& path) {
    Result<SaveTarget> target = checkSavePath(path);
    RETURN_IF_ERROR(target);
    Result<package::ContentTypes*> types = package_.contentTypes();
    RETURN_IF_ERROR(types);
    if (!workbookPart_.empty()) (*types)->setOverride(workbookPart_, workbookContentTypeFor(target->extension));
    if (!(*types)->hasDefault(vbaProjectExtension)) (*types)->setDefault(vbaProjectExtension, vbaProjectContentType);

    std::unique_ptr<SavedSharedStrings> kept;  // for the next write of the file
    if (edits_) {
        RETURN_IF_ERROR(settleTableHeaders());
        RETURN_IF_ERROR(dropUnusedSharedStrings());
        RETURN_IF_ERROR(dropEmptyCalcChain());
        RETURN_IF_ERROR(edits_->documents.writeBack(package_));
        dropWrittenDocuments(*edits_);
        returnFreedMemory();
        RETURN_IF_ERROR(storeSharedStrings());
        kept = savedSharedStrings();
        // Every change is in the package now, which later edits read again; the documents and
        // indexes would only raise the peak of the archive.
        edits_.reset();
        returnFreedMemory();
    }
    Result<std::string> bytes = package_.serialize();
    RETURN_IF_ERROR(bytes);
    Status replaced = replaceFileAtomically(target->cleanedPath, *bytes);
    if (!replaced) return replaced;
    metrics::recordSave(bytes->size());
    keepSharedStrings(target->cleanedPath, std::move(kept));
    return replaced;
}

}  // namespace tabulon
