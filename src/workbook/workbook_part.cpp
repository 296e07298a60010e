/*
 * Reads the workbook XML in one streaming pass, picking out elements by local name and depth.
 * Sheets are stored in document order, which is what the positions in local defined names refer
 * to. Names for the whole workbook are stored as they are met; local ones wait until the end of
 * the document, when their position is exchanged for a sheet name. A syntax error at any point
 * fails the whole parse.
 */
#include "workbook/workbook_part.hpp"

#include <charconv>
#include <utility>

#include "xml/pull_tokenizer.hpp"

namespace tabulon {

using xml::PullTokenizer;

// The comparison is exact: "TRUE" and an empty value count as false.
bool xmlTrue(std::string_view value) { return value == "1" || value == "true"; }

namespace {

// The text of the element whose StartElement was just read, up to its end tag.
Result<std::string> elementText(PullTokenizer& tokenizer) {
    std::string text;
    const std::size_t depth = tokenizer.depth();
    for (;;) {
        PullTokenizer::Token token = tokenizer.next();
        if (token == PullTokenizer::Token::Error) return makeError(tokenizer.error());
        // Text may arrive in several tokens, so the pieces are joined.
        if (token == PullTokenizer::Token::Text) text += tokenizer.text();
        if (token == PullTokenizer::Token::EndElement && tokenizer.depth() < depth) return text;
    }
}

}  // namespace

Result<WorkbookPart> parseWorkbookPart(std::string_view xml) {
    WorkbookPart workbook;
    std::vector<std::pair<std::size_t, WorkbookPart::DefinedName>> localNames;  // by sheet position
    PullTokenizer tokenizer(xml);
    for (;;) {
        PullTokenizer::Token token = tokenizer.next();
        if (token == PullTokenizer::Token::EndOfDocument) {
            // Resolved only now, when all sheets are known, so the order of the elements does not
            // matter. With the sheets Data and Sums, localSheetId 1 gives the scope "Sums", and 2
            // is out of range and dropped. Local names therefore end up after those of the
            // workbook, whatever their order in the XML.
            for (auto& [position, name] : localNames) {
                if (position >= workbook.sheets.size()) continue;
                name.scope = workbook.sheets[position].name;
                workbook.definedNames.push_back(std::move(name));
            }
            return workbook;
        }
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
        } else if (name == "definedName" && tokenizer.depth() == 3) {
            WorkbookPart::DefinedName defined;
            defined.name = tokenizer.attribute("name").value_or("");
            const std::optional<std::string_view> local = tokenizer.attribute("localSheetId");
            std::size_t position = 0;
            const bool isLocal = local.has_value();
            // A position that is not a number drops the name without failing the parse. Its
            // formula is left unread, and the main loop passes over it because it reacts only to
            // start tags.
            if (isLocal && std::from_chars(local->data(), local->data() + local->size(), position).ec != std::errc())
                continue;
            // Reads through the end tag, so the main loop goes on after the element.
            Result<std::string> formula = elementText(tokenizer);
            RETURN_IF_ERROR(formula);
            defined.formula = std::move(*formula);
            if (isLocal)
                localNames.emplace_back(position, std::move(defined));
            else
                workbook.definedNames.push_back(std::move(defined));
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
