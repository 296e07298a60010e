/*
 * Lists the merged ranges of a worksheet by streaming through its XML, without building a
 * document. The sheet is looked up by name, its part is fetched from the package, and the
 * reference texts are copied out in document order.
 */
#include "workbook/sheet_merges.hpp"

#include "workbook/package/pull_tokenizer.hpp"
#include "workbook/sheet_lookup.hpp"

namespace tabulon {

using package::PullTokenizer;

Result<std::vector<std::string>> readMergedRanges(WorkbookSession& session, std::string_view sheetName) {
    Result<const SheetInfo*> sheet = lookupWorksheet(session, sheetName);
    if (!sheet) return std::move(sheet).takeError();
    Result<std::string_view> xml = session.package().part((*sheet)->part);
    if (!xml) return std::move(xml).takeError();

    std::vector<std::string> ranges;
    PullTokenizer tokenizer(*xml);
    for (;;) {
        PullTokenizer::Token token = tokenizer.next();
        if (token == PullTokenizer::Token::EndOfDocument) return ranges;
        if (token == PullTokenizer::Token::Error) return makeError(tokenizer.error());
        if (token != PullTokenizer::Token::StartElement) continue;
        // Every other child of the root is passed over whole, the cell data included, so only
        // children of mergeCells can reach the depth 3 test.
        if (tokenizer.depth() == 2 && tokenizer.localName() != "mergeCells") {
            if (!tokenizer.skipElement()) return makeError(tokenizer.error());
        } else if (tokenizer.depth() == 3 && tokenizer.localName() == "mergeCell") {
            // An entry without a reference is left out, not reported.
            if (auto ref = tokenizer.attribute("ref")) ranges.emplace_back(*ref);
        }
    }
}

}  // namespace tabulon
