/*
 * Walks the sheet part once with the tokenizer, passing over the rows and other children of the
 * root whole, and gathers the merge ranges into one list.
 */
#include "workbook/read/sheet_merges.hpp"

#include "workbook/read/merged_ranges.hpp"
#include "workbook/sheet_lookup.hpp"

namespace tabulon {

using xml::PullTokenizer;
using xml::sameName;

Result<std::vector<std::string>> readMergedRanges(WorkbookSession& session, std::string_view sheetName) {
    Result<const SheetInfo*> sheet = lookupWorksheet(session, sheetName);
    RETURN_IF_ERROR(sheet);
    Result<std::string_view> xml = session.package().part((*sheet)->part);
    RETURN_IF_ERROR(xml);

    std::vector<std::string> ranges;
    PullTokenizer tokenizer(*xml);
    for (;;) {
        PullTokenizer::Token token = tokenizer.next();
        // Ranges are returned only at the end of the document, so several mergeCells elements add
        // up, and damage after them still fails the call.
        if (token == PullTokenizer::Token::EndOfDocument) return combineMergedRanges(ranges);
        if (token == PullTokenizer::Token::Error) return makeError(tokenizer.error());
        // Depth 2 is a direct child of the root element.
        if (token != PullTokenizer::Token::StartElement || tokenizer.depth() != 2) continue;
        const bool read =
            sameName(tokenizer.localName(), "mergeCells") ? readMergeCells(tokenizer, ranges) : tokenizer.skipElement();
        if (!read) return makeError(tokenizer.error());
    }
}

}  // namespace tabulon
