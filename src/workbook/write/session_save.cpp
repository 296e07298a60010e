#include "files/atomic_file.hpp"
#include "files/save_path.hpp"
#include "metrics/metrics.hpp"
#include "workbook/session.hpp"
#include "workbook/write/workbook_edits.hpp"

namespace tabulon {

Status WorkbookSession::saveAs(const std::string& path) {
    Result<SaveTarget> target = checkSavePath(path);
    if (!target) return makeError(target.error());
    Result<package::ContentTypes*> types = package_.contentTypes();
    if (!types) return makeError(types.error());
    if (!workbookPart_.empty()) (*types)->setOverride(workbookPart_, target->workbookContentType);
    if (!(*types)->hasDefault(vbaProjectExtension)) (*types)->setDefault(vbaProjectExtension, vbaProjectContentType);

    if (edits_) {
        if (Status settled = settleTableHeaders(); !settled) return settled;
        if (Status dropped = dropUnusedSharedStrings(); !dropped) return dropped;
        if (edits_->sharedStrings && edits_->sharedStrings->changed()) {
            Result<std::string> strings = edits_->sharedStrings->write();
            if (!strings) return makeError(strings.error());
            package_.setPart(sharedStringsPart_, std::move(*strings));
            sharedStrings_.reset();  // it reads its texts in the part's old bytes
        }
        if (Status dropped = dropEmptyCalcChain(); !dropped) return dropped;
        edits_->documents.writeBack(package_);
    }
    Result<std::string> bytes = package_.serialize();
    if (!bytes) return makeError(bytes.error());
    Status replaced = replaceFileAtomically(target->cleanedPath, *bytes);
    if (replaced) metrics::recordSave(bytes->size());
    return replaced;
}

Status WorkbookSession::save() { return saveAs(path_); }

}  // namespace tabulon
