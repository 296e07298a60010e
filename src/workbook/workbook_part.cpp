#include "workbook/workbook_part.hpp"

#include "package/pull_tokenizer.hpp"

namespace tabulon {

using package::PullTokenizer;

bool xmlTrue(std::string_view value) { return value == "1" || value == "true"; }

Result<WorkbookPart> parseWorkbookPart(std::string_view xml) {
    WorkbookPart workbook;
    PullTokenizer tokenizer(xml);
    for (;;) {
        PullTokenizer::Token token = tokenizer.next();
        if (token == PullTokenizer::Token::EndOfDocument) return workbook;
        if (token == PullTokenizer::Token::Error) return makeError(tokenizer.error());
        if (token != PullTokenizer::Token::StartElement) continue;
        std::string_view name = tokenizer.localName();
        if (name == "workbookPr" && tokenizer.depth() == 2) {
            workbook.date1904 = xmlTrue(tokenizer.attribute("date1904").value_or(""));
        } else if (name == "sheet" && tokenizer.depth() == 3) {
            WorkbookPart::Sheet sheet;
            sheet.name = tokenizer.attribute("name").value_or("");
            sheet.relationshipId = tokenizer.attribute("id").value_or("");
            workbook.sheets.push_back(std::move(sheet));
        }
    }
}

Status checkWellFormed(std::string_view xml) {
    PullTokenizer tokenizer(xml);
    for (;;) {
        PullTokenizer::Token token = tokenizer.next();
        if (token == PullTokenizer::Token::EndOfDocument) return {};
        if (token == PullTokenizer::Token::Error) return makeError(tokenizer.error());
    }
}

}  // namespace tabulon
